/*
 * Runs replaceAll on a table of strings and checks the text it leaves in its first argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TextPieces.h"

namespace zarvo {
namespace {

TEST(TextPieces, ReplaceAllLeftToRightWithoutOverlapping) {
    struct Case {
        std::string text, from, to, expected;
    };
    // In the second case a match uses up the space the next "a" would need, so only the first and
    // third change.
    const std::vector<Case> cases = {
        {" hier hier ", " hier ", " yesterday ", " yesterday hier "},
        {" a a a a ", " a ", " b ", " b a b a "},
        {"aaaa", "aa", "a", "aa"},
        // What a replacement writes is not searched again.
        {"ab", "a", "aa", "aab"},
        {" x ", " x ", "", ""},
        {"’ ’’", "’", "'", "' ''"},
        {"text", "", "x", "text"},
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.from;
    }
}

}  // namespace
}  // namespace zarvo
