/*
 * Checks the regex wrapper: which patterns compile, how matches, groups and byte offsets come out
 * on UTF-8 text, replacement, and the bounded search that gives up.
 */
#include "platform/Regex.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zarvo {
namespace {

TEST(Regex, BadPatternDoesNotCompile) {
    EXPECT_FALSE(Regex::compile("(unclosed"));
    EXPECT_FALSE(Regex::compile("[z-a]"));
    EXPECT_TRUE(Regex::compile(""));
}

TEST(Regex, GroupsAndByteOffsetsOnUtf8) {
    auto re = Regex::compile(" (\\d+) (days?)( ago)? ");
    ASSERT_TRUE(re);
    const std::string text = " café 3 days now ";
    auto m = re->firstMatch(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(text.substr(m->begin, m->end - m->begin), " 3 days ");
    ASSERT_EQ(m->groups.size(), 4u);
    EXPECT_EQ(m->groups[1], "3");
    EXPECT_EQ(m->groups[2], "days");
    EXPECT_EQ(m->groups[3], "");  // took no part
    // The match begins at byte 6, as é takes two bytes. Starting at byte 7 skips the leading space
    // that the pattern needs, so nothing is found.
    EXPECT_FALSE(re->firstMatch(text, m->begin + 1));
}

TEST(Regex, CaseInsensitiveAndInvalidBytes) {
    auto re = Regex::compile("résumé", true);
    ASSERT_TRUE(re);
    EXPECT_TRUE(re->contains("My RÉSUMÉ.pdf"));
    // The stray byte is matched as U+FFFD. The literal is split because "\xFFb" would be read as
    // one longer hex escape.
    EXPECT_TRUE(Regex::compile("a\\x{FFFD}b")
                    ->contains("a\xFF"
                               "b"));
}

TEST(Regex, ReplaceAllAndAllMatches) {
    auto re = Regex::compile("[^\\p{L}\\p{N}' ]+");
    ASSERT_TRUE(re);
    EXPECT_EQ(re->replaceAll("it's--a_test!!ok", " "), "it's a test ok");
    auto elision = Regex::compile(" (l|d)'");
    EXPECT_EQ(elision->replaceAll(" l'image d'hier ", " $1 "), " l image d hier ");
    EXPECT_EQ(Regex::compile("o")->allMatches("foo boo").size(), 4u);
}

TEST(Regex, CatastrophicPatternGivesUp) {
    auto re = Regex::compile("(a+)+$", true);
    ASSERT_TRUE(re);
    const std::string text(40, 'a');
    // After forty letters the "!" defeats the final $, and the nested quantifiers have
    // exponentially many ways to split the run before they fail.
    EXPECT_FALSE(re->containsBounded(text + "!", {}, 20));
    EXPECT_TRUE(re->containsBounded(text, {}, 20));
    std::atomic<int> polls{0};
    // The token asks to stop at its first poll, so the search ends long before the generous limit.
    EXPECT_FALSE(re->containsBounded(text + "!", StopToken([&] { return ++polls > 0; }), 10000));
}

}  // namespace
}  // namespace zarvo
