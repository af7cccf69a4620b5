#pragma once
// Text folding and UTF-8 handling shared by the index, the query language and the description reader.

#include <string>
#include <string_view>

#include <unicode/unistr.h>

namespace zarvo {

// NFD, drop U+0300..U+036F, NFC, then the locale-independent full lower-case mapping.
// Lower-casing comes last, so a mark it produces itself (U+0130 -> i + U+0307) stays.
std::string normalisedLower(std::string_view utf8);
icu::UnicodeString normalisedLower(const icu::UnicodeString& text);

// Decodes bytes as UTF-8, one U+FFFD for each maximal invalid subsequence.
icu::UnicodeString decodeUtf8(std::string_view bytes);

// The same bytes when they are valid UTF-8, else their decoding re-encoded with U+FFFD.
std::string repairedUtf8(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

std::string toUtf8(const icu::UnicodeString& text);

}  // namespace zarvo
