#pragma once
// The text of a document as content search sees it: decoded, folded the way names are folded, and
// searched for a phrase or for words that start with a stem.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::ContentText {

// Bytes of a plain-text file as UTF-8: as they are when valid UTF-8, else read as ISO Latin 1.
std::string decodedPlain(std::string_view bytes);

// normalisedLower of the whole text, computed piecewise: ASCII stretches are lower-cased by table
// and only the words around other characters go through ICU, so large files fold quickly.
std::string folded(std::string_view utf8);

// Whether the folded text holds the folded needle anywhere; an empty needle is never found.
bool containsFolded(std::string_view foldedText, std::string_view foldedNeedle);

// Whether the folded needle occurs where a word starts (after a character that is neither a
// letter nor a digit, or at the start of the text).
bool containsAtWordStart(std::string_view foldedText, std::string_view foldedNeedle);

// The first `count` whitespace-separated words joined by single blanks; nullopt when there is none.
std::optional<std::string> firstWords(std::string_view utf8, size_t count);

// The bytes without a trailing UTF-8 sequence that a cut left incomplete.
std::string_view withoutCutSequence(std::string_view bytes);

}  // namespace zarvo::ContentText
