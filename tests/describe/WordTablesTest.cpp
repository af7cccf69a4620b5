/*
 * Checks the parser's word tables and the lookups over them. Some tests pin sizes and sets of
 * values, so a change to a table shows up here, while others check rules between tables, such as
 * every preposition also being a stop word. The list of group heads feeds two tests: one gathers
 * each nickname to see that normalising leaves it unchanged, the other rebuilds the groups from
 * it. The tests share no changing state, so their order does not matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "describe/DescriptionParser.h"
#include "platform/TextPieces.h"
#include "languages/WordTables.h"

namespace zarvo::DescriptionParser {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gathers what a table's words map to, each value once. The branch is chosen at compile time
// because the tables differ: a plain string goes in whole, while a list of strings goes in element
// by element, since a string's own begin and end would yield single characters.
template <class Map>
std::set<std::string> distinctValues(const Map& map) {
    std::set<std::string> values;
    for (const auto& [key, value] : map) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) values.insert(value);
        else values.insert(value.begin(), value.end());
    }
    return values;
}

TEST(WordTables, SizesMatchTheLists) {
    EXPECT_EQ(stopWords().size(), 135u);
    EXPECT_EQ(kindWords().size(), 100u);
    // Comparing the whole set catches a misspelt kind in any entry, which would appear as a
    // sixteenth value while the count of words stayed right.
    EXPECT_EQ(distinctValues(kindWords()),
              (std::set<std::string>{"pdf", "image", "spreadsheet", "document", "presentation", "video", "audio",
                                     "archive", "app", "folder", "font", "email", "installer", "ebook", "code"}));
    EXPECT_EQ(placeWords().size(), 6u);
    EXPECT_EQ(distinctValues(placeWords()), (std::set<std::string>{"downloads", "desktop", "documents", "icloud"}));
    // A place word added to one of these has to be added to the other too, or the lengths differ.
    EXPECT_EQ(placeWordOrder().size(), placeWords().size());
    EXPECT_EQ(sizeWords().size(), 15u);
    EXPECT_EQ(distinctValues(sizeWords()), (std::set<std::string>{"large", "small"}));
    EXPECT_EQ(timeWords().size(), 14u);
    EXPECT_EQ(prepositions().size(), 12u);
    EXPECT_EQ(holdingWords().size(), 15u);
    EXPECT_EQ(ruleWordsExtra().size(), 42u);
    EXPECT_EQ(unspacedParticles().size(), 32u);
    EXPECT_EQ(everydayWordNames().size(), 17u);
}

// The first name of each nickname group.
const char* const groupHeads[] = {
    "dave",  "mike", "chris",  "liz",   "kate", "jen",   "nick", "tom",   "ben",    "sam",  "alex", "matt",
    "rob",   "will", "jim",    "joe",   "dan",  "steve", "tony", "andy",  "pete",   "rick", "greg", "jess",
    "becky", "abby", "maggie", "sue",   "pat",  "josh",  "jake", "zach",  "tim",    "ed",   "fred", "charlie",
    "harry", "jack", "ally",   "vicky", "mel",  "nat",   "em",   "ellie", "sophie", "gabe", "max",
};

// Lookups are exact matches on normalised words, so an entry that normalising would change is
// never found.
TEST(WordTables, EveryEntryIsANormalisedWord) {
    std::vector<std::string> entries;
    for (const WordSet* set :
         {&stopWords(), &timeWords(), &prepositions(), &holdingWords(), &ruleWordsExtra(), &everydayWordNames()})
        entries.insert(entries.end(), set->begin(), set->end());
    for (const auto& [word, kinds] : kindWords()) entries.push_back(word);
    for (const auto& [word, place] : placeWords()) entries.push_back(word);
    for (const auto& [word, size] : sizeWords()) entries.push_back(word);
    // A lookup leaves out the name asked for, so the head is added by hand before its nicknames.
    for (const char* name : groupHeads) {
        entries.emplace_back(name);
        // Begin and end come from two separate calls, which works only if both point into the same
        // stored sequence.
        entries.insert(entries.end(), nicknames(name).begin(), nicknames(name).end());
    }
    for (const std::string& entry : entries) EXPECT_EQ(normalise(entry), entry) << entry;

    // Particles are looked up among the words of normalised Japanese and Chinese, where the particle
    // of 私の stands apart: each particle normalises to particles only.
    for (const std::string& particle : unspacedParticles()) {
        // Kept in a variable because the loop below reads string views, and the text under a view
        // must outlive the loop.
        std::string normalised = normalise(particle);
        // Without this, a particle that normalised to nothing would pass, as the loop would have
        // no words to check.
        EXPECT_FALSE(normalised.empty()) << particle;
        for (std::string_view word : splitAtSpaces(normalised))
            EXPECT_TRUE(unspacedParticles().contains(word)) << particle << " gives " << word;
    }
}

TEST(WordTables, NicknameGroupsCoverEveryNameOnce) {
    // All but "dave" are not group heads, so this shows that a lookup works from other places in a
    // group.
    const char* someNames[] = {"dave", "lizzie", "kath", "bobby", "liam", "drew", "bec", "ted", "maximilian"};
    std::set<std::set<std::string>> groups;
    std::set<std::string> names;
    // Every name of a group reaches the same group, so the groups can be rebuilt from any member.
    for (const char* start : someNames) ASSERT_THAT(nicknames(start), ::testing::Not(IsEmpty())) << start;
    for (const char* name : groupHeads) {
        std::set<std::string> group{name};
        for (const std::string& other : nicknames(name)) group.insert(other);
        for (const std::string& member : group) {
            // The member is put back before comparing, because its lookup omits it: "bob" gives
            // rob, robert and bobby, and adding bob completes the group.
            std::set<std::string> seen{member};
            for (const std::string& other : nicknames(member)) seen.insert(other);
            EXPECT_EQ(seen, group) << member;
        }
        groups.insert(group);
        names.insert(group.begin(), group.end());
    }
    // One group per head: two heads of the same group would collapse into one entry and lower the
    // count.
    EXPECT_EQ(groups.size(), 47u);
    EXPECT_EQ(names.size(), 132u);
}

TEST(WordTables, NicknamesInGroupOrderWithoutTheNameItself) {
    EXPECT_THAT(nicknames("bob"), ElementsAre("rob", "robert", "bobby"));
    EXPECT_THAT(nicknames("liz"), ElementsAre("elizabeth", "beth", "lizzie"));
    EXPECT_THAT(nicknames("john"), ElementsAre("jack", "johnny"));
    EXPECT_THAT(nicknames("report"), IsEmpty());
    // The lookup does not fold case, so callers must pass a normalised word.
    EXPECT_THAT(nicknames("Bob"), IsEmpty());
}

TEST(WordTables, SharedWordsStandInEachTheirTables) {
    EXPECT_TRUE(kindWords().contains("documents"));
    EXPECT_EQ(placeWords().at("documents"), "documents");
    EXPECT_TRUE(timeWords().contains("ago") && ruleWordsExtra().contains("ago"));
    EXPECT_TRUE(stopWords().contains("this") && timeWords().contains("this"));
    // ElementsAre compares order as well, so image has to come before pdf.
    EXPECT_THAT(kindWords().at("scan"), ElementsAre("image", "pdf"));
    EXPECT_THAT(kindWords().at("scanned"), ElementsAre("image", "pdf"));
    EXPECT_THAT(kindWords().at("raws"), ElementsAre("image"));
    // A new preposition therefore belongs in both tables, and both sizes pinned above change with
    // it.
    for (const std::string& preposition : prepositions()) EXPECT_TRUE(stopWords().contains(preposition)) << preposition;
}

TEST(WordTables, FolderWordsAreThoseNamingOnlyFolders) {
    for (const char* word : {"folder", "folders", "directory"}) EXPECT_TRUE(isFolderWord(word)) << word;
    // "directories" is refused although "directory" is accepted: plurals are not derived.
    for (const char* word : {"directories", "pdf", "scan", "report", ""}) EXPECT_FALSE(isFolderWord(word)) << word;
}

TEST(WordTables, RuleWordTest) {
    struct Case {
        const char* word;
        bool rule;
    };
    // The words are taken as given: "Photo" with its capital and "pdf " with its trailing space
    // are both expected to fail.
    const Case cases[] = {
        {"the", true},     {"yesterday", true}, {"screenshots", true}, {"documents", true}, {"downloaded", true},
        {"tiny", true},    {"named", true},     {"quarter", true},     {"sunday", true},    {"ago", true},
        {"report", false}, {"invoice", false},  {"holding", false},    {"full", false},     {"の", false},
        {"Photo", false},  {"café", false},     {"pdf ", false},       {"", false},         {"bob", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isRuleWord(c.word), c.rule) << c.word;
}

}  // namespace
}  // namespace zarvo::DescriptionParser
