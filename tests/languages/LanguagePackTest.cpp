/*
 * Checks that a pack's stop words are the union of its three word sets plus its mark word, and
 * that isStopWord gives the same answers as the set.
 */
#include <gtest/gtest.h>

#include "languages/LanguagePack.h"

namespace zarvo {
namespace {

TEST(LanguagePack, StopWordsJoinTheThreeSetsAndTheMarkWord) {
    LanguagePack french;
    french.code = "fr";
    french.functionWords = {"de", "la"};
    french.strongWords = {"cet"};
    french.otherStopWords = {"cherche", "de"};

    const auto stopWords = french.stopWords();
    // Four different words and the mark word; "de" is in two sets and counts once.
    EXPECT_EQ(stopWords.size(), 5u);
    for (const char* word : {"de", "la", "cet", "cherche"}) EXPECT_TRUE(stopWords.contains(word)) << word;
    // The literal is split because "f" is a hex digit: in one piece, the escape would take it in
    // as well.
    EXPECT_TRUE(
        stopWords.contains(std::string("\x01"
                                       "fr")));
    EXPECT_FALSE(stopWords.contains("fr"));
    EXPECT_EQ(french.markWord(),
              "\x01"
              "fr");

    for (const std::string& word : stopWords) EXPECT_TRUE(french.isStopWord(word)) << word;
    for (const char* word : {"fr", "x",
                             "\x01"
                             "es",
                             ""})
        EXPECT_FALSE(french.isStopWord(word)) << word;
}

}  // namespace
}  // namespace zarvo
