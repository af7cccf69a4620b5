// The name group of a word: its other English number and its regional spellings.

#include <algorithm>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "describe/DescriptionParser.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"
#include "search/RegionalSpellings.h"

namespace zarvo::DescriptionParser {

namespace {

// An empty word also passes, since no character fails the test; otherForm has turned such short
// words away before it asks.
bool allNumbers(std::string_view word) {
    return !anyScalar(word, [](UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) == 0; });
}

bool endsWith(std::string_view word, std::string_view end) { return word.ends_with(end); }

// The one singular or plural form that English rules give, else "".
std::string otherForm(std::string_view word) {
    size_t length = characterCount(word);
    // The suffixes are ASCII, so cutting bytes never splits a character. "parties" becomes
    // "party", while "ties", with only four characters, falls to the next rule and becomes "tie".
    if (length > 4 && endsWith(word, "ies")) return std::string(word.substr(0, word.size() - 3)) + "y";
    if (length > 3 && endsWith(word, "s") && !endsWith(word, "ss")) return std::string(word.substr(0, word.size() - 1));
    // This follows the singular rules, so what goes on from here gets a plural: "glass" ends in
    // "ss" and becomes "glasses".
    if (length < 3 || allNumbers(word)) return "";
    if (endsWith(word, "y") && length >= 4) {
        char before = word[word.size() - 2];
        // After a consonant "city" becomes "cities"; after a vowel "play" drops through to the
        // last line and becomes "plays".
        if (std::string_view("aeiou").find(before) == std::string_view::npos)
            return std::string(word.substr(0, word.size() - 1)) + "ies";
    }
    if (endsWith(word, "s") || endsWith(word, "x") || endsWith(word, "z") || endsWith(word, "ch") ||
        endsWith(word, "sh"))
        return std::string(word) + "es";
    return std::string(word) + "s";
}

}  // namespace

std::vector<std::string> variants(std::string_view word) {
    std::vector<std::string> group{std::string(word)};
    std::string other = otherForm(word);
    if (!other.empty() && other != word && characterCount(other) >= 2) group.push_back(std::move(other));

    // The count is fixed before the loop appends, so spellings are looked up for the word and its
    // other form, not for spellings just added.
    size_t ownForms = group.size();
    for (size_t i = 0; i < ownForms; ++i) {
        for (const std::string& spelling : regionalSpellings(group[i])) {
            std::string repaired = repairedUtf8(spelling);
            if (characterCount(repaired) < 2) continue;
            if (std::find(group.begin(), group.end(), repaired) == group.end()) group.push_back(std::move(repaired));
        }
    }
    return group;
}

}  // namespace zarvo::DescriptionParser
