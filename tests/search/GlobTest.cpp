/*
 * Checks the glob matcher in three ways: a table of hand-picked cases, a random comparison with
 * fnmatch from the C library, and a time limit on a pattern built to provoke backtracking. The
 * table covers what fnmatch can't settle here, such as multibyte characters, stray bytes and
 * unclosed brackets. The random test filters out patterns on which the two may rightly differ
 * before it compares them. The tests share no state, so they can run in any order.
 */
#include "search/Glob.h"

#include <fnmatch.h>

#include <chrono>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

struct GlobCase {
    const char* pattern;
    const char* name;
    // The answer for the name as a whole: "*.pdf" finds a match inside "report.pdf.zip", yet the
    // case expects false because ".zip" is left over.
    bool matches;
};

class GlobTest : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, AcceptsTheWholeName) {
    EXPECT_EQ(Glob::matches(GetParam().pattern, GetParam().name), GetParam().matches)
        << GetParam().pattern << " on " << GetParam().name;
}

// In "[![:foo:]]" the first "]" closes the set, leaving "[", ":", "f" and "o" as excluded members
// and the last "]" as a plain character, so "x]" matches. Literals such as "a\xff" "b" are split
// because a hex escape takes in every hex digit that follows, and b is one.
INSTANTIATE_TEST_SUITE_P(
    Patterns, GlobTest,
    testing::Values(GlobCase{"*.pdf", "report.pdf", true}, GlobCase{"*.pdf", "report.pdf.zip", false},
                    GlobCase{"*.pdf", ".pdf", true}, GlobCase{"*", "", true}, GlobCase{"", "", true},
                    GlobCase{"", "a", false}, GlobCase{"?", "", false}, GlobCase{"a*b*c", "aXbYbZc", true},
                    GlobCase{"a*b*c", "aXbYbZ", false}, GlobCase{"**x", "x", true},
                    GlobCase{"img_??.jpg", "img_01.jpg", true}, GlobCase{"img_??.jpg", "img_1.jpg", false},
                    // Whole characters: one ? is one character, however many bytes it takes.
                    GlobCase{"caf?", "caf\xc3\xa9", true}, GlobCase{"caf??", "caf\xc3\xa9", false},
                    GlobCase{"?", "\xf0\x9f\x93\x84", true}, GlobCase{"*\xc3\xa9", "caf\xc3\xa9", true},
                    GlobCase{"[\xc3\xa0-\xc3\xbf]x", "\xc3\xa9x", true}, GlobCase{"[!\xc3\xa9]", "\xc3\xa9", false},
                    // A stray byte is one character of its own.
                    GlobCase{"a?b",
                             "a\xff"
                             "b",
                             true},
                    GlobCase{"a\xff*",
                             "a\xff"
                             "bc",
                             true},
                    GlobCase{"[a-z]", "\xff", false},
                    // Brackets.
                    GlobCase{"*.[ch]", "main.c", true}, GlobCase{"*.[ch]", "main.h", true},
                    GlobCase{"*.[ch]", "main.o", false}, GlobCase{"[!a]x", "bx", true}, GlobCase{"[^a]x", "ax", false},
                    GlobCase{"[]]", "]", true}, GlobCase{"[!]]", "]", false}, GlobCase{"[a-]", "-", true},
                    GlobCase{"[z-a]", "m", false}, GlobCase{"[[:digit:]][[:alpha:]]", "7q", true},
                    GlobCase{"[[:digit:]]", "x", false}, GlobCase{"[[:alpha:]]", "\xc3\xa9", true},
                    GlobCase{"[[:space:]]", " ", true}, GlobCase{"[[:nonsense:]]", "n", false},
                    GlobCase{"[\\]]", "]", true},
                    // An unknown class name is read as members whatever the name holds, a stray byte too.
                    GlobCase{"[![:foo:]]", "x]", true}, GlobCase{"[![:foo:]]", "\xff]", true},
                    GlobCase{"[ab", "[ab", true}, GlobCase{"[ab", "a", false},
                    // Escapes.
                    GlobCase{"\\*", "*", true}, GlobCase{"\\*", "x", false}, GlobCase{"a\\?", "a?", true},
                    GlobCase{"\\\\", "\\", true}, GlobCase{"a\\", "a\\", true},
                    GlobCase{"\\\xc3\xa9", "\xc3\xa9", true}));

// The C library reads a "[" without its "]" in ways of its own; ours is a plain character.
bool hasUnclosedBracket(const std::string& pattern) {
    for (size_t i = pattern.find('['); i != std::string::npos; i = pattern.find('[', i + 1)) {
        size_t j = i + 1;
        // A "]" directly after "[" or after its negation is a member, not the end, so the search
        // for the end starts beyond it. For "[!]a" j goes from 1 to 3, no "]" follows, and the
        // bracket counts as unclosed.
        if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) ++j;
        if (j < pattern.size() && pattern[j] == ']') ++j;
        if (pattern.find(']', j) == std::string::npos) return true;
    }
    return false;
}

// Where both are defined the same way (ASCII, the C locale, closed brackets, no trailing
// backslash), the matcher agrees with the C library's.
TEST(GlobAgainstFnmatch, AgreesOnRandomAsciiPatterns) {
    // The fixed seed makes a failure repeat on the next run with the same standard library.
    std::mt19937 random(20261215);
    const std::string patternBytes = "ab*?[]!^-\\";
    const std::string nameBytes = "ab-]![\\";
    for (int round = 0; round < 200000; ++round) {
        std::string pattern;
        std::string name;
        for (int i = std::uniform_int_distribution<int>(0, 7)(random); i > 0; --i)
            pattern += patternBytes[random() % patternBytes.size()];
        for (int i = std::uniform_int_distribution<int>(0, 6)(random); i > 0; --i)
            name += nameBytes[random() % nameBytes.size()];
        // The emptiness test must come first, since back() on an empty string is undefined.
        // Escapes are not considered in the bracket check, so a pattern like "\[a" is skipped too,
        // which costs a round but no correctness.
        if ((!pattern.empty() && pattern.back() == '\\') || hasUnclosedBracket(pattern)) continue;
        const bool expected = fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
        ASSERT_EQ(Glob::matches(pattern, name), expected) << "pattern " << pattern << " name " << name;
    }
}

TEST(GlobBound, ManyStarsOnALongNameStayQuadratic) {
    // The name has no b, so the match must fail, but only after the stars have been tried.
    // Retrying every split of 4000 letters among the stars would not finish in practice, while
    // pattern length times name length is just 81 * 4000 = 324,000 steps.
    const std::string pattern = std::string(60, '*') + "a*a*a*a*a*a*a*a*a*a*b";
    const std::string name(4000, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Glob::matches(pattern, name));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace zarvo
