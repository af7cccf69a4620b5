#include "platform/Text.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

struct FoldCase {
    const char* input;
    const char* expected;
};

TEST(NormalisedLower, FoldsMarksAndCaseOnly) {
    const FoldCase cases[] = {
        {"", ""},
        {"Hello", "hello"},
        {"Résumé", "resume"},
        {"re\u0301sume\u0301", "resume"},  // already decomposed
        {"\u00C5ngstr\u00F6m", "angstrom"},
        {"\u0130stanbul", "istanbul"},  // decomposes to I + U+0307 before the mark is dropped
        {"STRA\u00DFE", "stra\u00DFe"},  // sharp s is not expanded
        {"\uFB01le", "\uFB01le"},  // ligature stays
        {"\uFF21\uFF22", "\uFF41\uFF42"},  // full-width keeps its width, changes case
        {"\u00D8resund", "\u00F8resund"},  // no decomposition: base letter kept
        {"\u304B\u3099", "\u304C"},  // kana voicing mark outside the range recomposes
        {"\u0391\u0398\u0397\u039D\u0391", "\u03B1\u03B8\u03B7\u03BD\u03B1"},
        {"a\u20D7b", "a\u20D7b"},  // a combining mark outside U+0300..U+036F stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalisedLower(std::string_view(c.input)), c.expected) << c.input;
    }
}

TEST(NormalisedLower, IgnoresProcessLocale) {
    // A Turkish process locale must not change how I folds.
    ::setlocale(LC_ALL, "tr_TR.UTF-8");
    EXPECT_EQ(normalisedLower(std::string_view("I")), "i");
    ::setlocale(LC_ALL, "C");
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain", "plain"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xC3", "\uFFFD"},  // truncated two-byte sequence
        {"\xE2\x82", "\uFFFD"},  // truncated three-byte sequence: one maximal subpart
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is not UTF-8
        {"\xC0\xAF", "\uFFFD\uFFFD"},  // overlong
        {"x\xF4\x90\x80\x80", "x\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repairedUtf8(c.input), c.expected);
        EXPECT_EQ(isValidUtf8(c.input), c.input == c.expected);
    }
    EXPECT_EQ(normalisedLower(std::string_view("R\xE9sum\xE9")), "r\uFFFDsum\uFFFD");
}

}  // namespace
}  // namespace zarvo
