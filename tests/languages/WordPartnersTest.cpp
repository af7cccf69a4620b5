/*
 * Checks how a user's own word lines are read and how they join the noun tables of the language
 * packs. myWordPairs turns the text into pairs and messages about lines it can't use, and
 * buildPairs merges such pairs with the packs into a map from each word to its partners. The order
 * of partners is part of the result, so several tests compare it exactly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "languages/LanguageStore.h"
#include "languages/Languages.h"
#include "languages/WordPartners.h"

namespace zarvo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using Pairs = std::vector<Languages::WordPair>;

// The whole message is compared, so a change of its wording has to be made here as well. Lines
// count from 1, with blank lines and notes included.
const std::string noEquals(int line) {
    return "My words, line " + std::to_string(line) +
           ": put \u201c=\u201d between the words, as in \u201crego = registration\u201d.";
}
const std::string notOneWord(int line) {
    return "My words, line " + std::to_string(line) +
           ": use one word on each side; Zarvo matches single words in file names.";
}

// Commas multiply: "a, b = c, d" gives four pairs. An entry of several words is left out and
// reported while the rest of its line still counts, so "rego = car registration, licence" keeps
// "licence". A word paired with itself, or a side without letters such as "!!", gives neither a
// pair nor a problem.
TEST(MyWords, LinesGivePairsAndProblems) {
    struct Case {
        std::string text;
        Pairs pairs;
        std::vector<std::string> problems;
    };
    const std::vector<Case> cases = {
        {"rego = registration", {{"rego", "registration"}}, {}},
        {"a, b = c, d", {{"a", "c"}, {"a", "d"}, {"b", "c"}, {"b", "d"}}, {}},
        {"Rego = R\u00e9gistration", {{"rego", "registration"}}, {}},
        {"a=b", {{"a", "b"}}, {}},
        {"  # a note\n\n rego registration", {}, {noEquals(3)}},
        {"=b\na=\n=", {}, {noEquals(1), noEquals(2), noEquals(3)}},
        {"car rego = registration, licence", {}, {notOneWord(1)}},
        {"rego = car registration, licence", {{"rego", "licence"}}, {notOneWord(1)}},
        {"a = b = c", {}, {notOneWord(1)}},
        {"photo = photo", {}, {}},
        {"a,,b = ,c,", {{"a", "c"}, {"b", "c"}}, {}},
        {"!! = x", {}, {}},
        // Line ends written by other systems read the same.
        {"rego = registration\r\n\r\n# note\r\nute = truck\r\n", {{"rego", "registration"}, {"ute", "truck"}}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        const auto mine = LanguageStore::myWordPairs(c.text);
        EXPECT_EQ(mine.pairs, c.pairs) << c.text;
        EXPECT_EQ(mine.problems, c.problems) << c.text;
    }
}

// Partners are direct only: "a" and "b" both pair with "c" but not with each other. The reversed
// pair c, a repeats a, c and adds no duplicate, and "e" with itself leaves no entry at all.
TEST(WordPartners, AreSymmetricAndNeverTheWordItself) {
    const auto partners = Languages::buildPairs({}, {{"a", "c"}, {"a", "d"}, {"b", "c"}, {"c", "a"}, {"e", "e"}});
    EXPECT_THAT(partners.at("a"), ElementsAre("c", "d"));
    EXPECT_THAT(partners.at("c"), ElementsAre("a", "b"));
    EXPECT_THAT(partners.at("a"), Not(Contains("b")));
    EXPECT_FALSE(partners.contains("e"));
}

TEST(WordPartners, ThePacksNounsPairBothWays) {
    const auto partners = Languages::buildPairs(Languages::builtIn(), {});
    EXPECT_THAT(partners.at("invoice"), IsSupersetOf({"facture", "rechnung", "factura", "fattura", "fatura"}));
    for (const char* word : {"facture", "rechnung", "factura", "fattura", "fatura"})
        EXPECT_THAT(partners.at(word), IsSupersetOf({"invoice", "bill"})) << word;
    // A pair the packs already give adds nothing.
    EXPECT_EQ(Languages::buildPairs(Languages::builtIn(), {{"facture", "bill"}}), partners);
}

// The order of a noun table must not leak into the order of partners.
TEST(WordPartners, FollowThePacksThenTheNounsInOrder) {
    // The nouns go in unsorted and are expected in alphabetical order within their pack.
    // "aardvark" would sort first of all, but it belongs to the second pack and so follows "echo";
    // the user's "object" comes last.
    auto pack = std::make_shared<LanguagePack>();
    pack->code = "xx";
    for (const char* noun : {"delta", "alpha", "echo", "charlie", "bravo"}) pack->nounPairs[noun] = {"thing"};
    auto second = std::make_shared<LanguagePack>();
    second->code = "yy";
    second->nounPairs["aardvark"] = {"thing"};
    const auto partners = Languages::buildPairs({pack, second}, {{"thing", "object"}});
    EXPECT_THAT(partners.at("thing"), ElementsAre("alpha", "bravo", "charlie", "delta", "echo", "aardvark", "object"));
}

}  // namespace
}  // namespace zarvo
