/*
 * Checks which other spellings, British or American, a word is answered with, and that the tables
 * behind the answers are whole. A list of words, each with the exact answers expected, drives one
 * parameterised test, so a missing, extra or moved spelling fails. Two plain tests then read the
 * tables themselves: the first pins their sizes and ties the marked forms to rows, the second
 * feeds the forms back through the same lookup and looks for echoes and repeats.
 */
#include <gtest/gtest.h>

#include "search/RegionalSpellings.h"

namespace zarvo {
namespace {

using Spellings = std::vector<std::string>;

// An empty expected list means that the word must give nothing. Two entries are two answers with
// one change each: anaesthetised gives anesthetised and anaesthetized, but no form with both
// changes.
struct SpellingCase {
    const char* word;
    Spellings expected;
};

class RegionalSpellingsTest : public testing::TestWithParam<SpellingCase> {};

// Whole lists are compared, so order counts as much as content. The word is printed on failure
// because the generated test names carry only an index.
TEST_P(RegionalSpellingsTest, GivesEachOneChangeSpellingInTableOrder) {
    EXPECT_EQ(regionalSpellings(GetParam().word), GetParam().expected) << GetParam().word;
}

// The answers follow spelling rows, not a dictionary, so some expected forms are no real words:
// after gives aftre and otherwise gives otherwize. Length decides too: fence has five letters and
// gives nothing, while defence has exactly seven and gives defense.
INSTANTIATE_TEST_SUITE_P(
    Words, RegionalSpellingsTest,
    testing::Values(
        // Endings.
        SpellingCase{"colour", {"color"}}, SpellingCase{"color", {"colour"}}, SpellingCase{"colours", {"colors"}},
        SpellingCase{"flavourful", {"flavorful"}}, SpellingCase{"favourite", {"favorite"}},
        SpellingCase{"organise", {"organize"}}, SpellingCase{"organisation", {"organization"}},
        SpellingCase{"analyse", {"analyze"}}, SpellingCase{"raise", {}}, SpellingCase{"otherwise", {"otherwize"}},
        SpellingCase{"centre", {"center"}}, SpellingCase{"metre", {"meter"}}, SpellingCase{"theatres", {"theaters"}},
        SpellingCase{"after", {"aftre"}}, SpellingCase{"catalogue", {"catalog"}}, SpellingCase{"blog", {}},
        SpellingCase{"programme", {"program"}}, SpellingCase{"program", {"programme"}},
        SpellingCase{"licence", {"license"}}, SpellingCase{"defence", {"defense"}},
        SpellingCase{"fence", {}},  // shorter than the row's minimum of 7
        SpellingCase{"tour", {}}, SpellingCase{"flour", {"flor"}}, SpellingCase{"praise", {"praize"}},
        // Long enough, but the stem before the ending is one letter.
        SpellingCase{"poured", {}}, SpellingCase{"pouring", {}}, SpellingCase{"flouring", {"floring"}},
        // Whole-word rows.
        SpellingCase{"grey", {"gray"}}, SpellingCase{"greys", {"grays"}}, SpellingCase{"greyhound", {}},
        SpellingCase{"mum", {"mom"}}, SpellingCase{"mummy", {}}, SpellingCase{"enrol", {"enroll"}},
        SpellingCase{"enroll", {"enrol"}}, SpellingCase{"enrols", {"enrolls"}}, SpellingCase{"cheque", {"check"}},
        SpellingCase{"checks", {"cheques"}}, SpellingCase{"checking", {}}, SpellingCase{"ass", {"arse"}},
        SpellingCase{"class", {}}, SpellingCase{"moulds", {"molds"}}, SpellingCase{"storey", {"story"}},
        SpellingCase{"kerb", {"curb"}}, SpellingCase{"plow", {"plough"}},
        // Stem rows take only -ed, -ing, -er, -ers.
        SpellingCase{"travelled", {"traveled"}}, SpellingCase{"traveling", {"travelling"}},
        SpellingCase{"traveller", {"traveler"}}, SpellingCase{"travellers", {"travelers"}}, SpellingCase{"travel", {}},
        SpellingCase{"travelogue", {"travelog"}}, SpellingCase{"modelling", {"modeling"}},
        SpellingCase{"fueling", {"fuelling"}}, SpellingCase{"cancels", {}}, SpellingCase{"labelers", {"labellers"}},
        SpellingCase{"jewellery", {"jewelry"}}, SpellingCase{"jewelry", {"jewellery"}},
        // In-word rows.
        SpellingCase{"haemoglobin", {"hemoglobin"}}, SpellingCase{"hemoglobin", {"haemoglobin"}},
        SpellingCase{"oesophagus", {"esophagus"}}, SpellingCase{"esophagus", {"oesophagus"}},
        SpellingCase{"paediatrician", {"pediatrician"}}, SpellingCase{"orthopaedic", {"orthopedic"}},
        SpellingCase{"aluminium", {"aluminum"}}, SpellingCase{"aluminum", {"aluminium"}},
        SpellingCase{"pyjamas", {"pajamas"}}, SpellingCase{"installments", {"instalments"}},
        SpellingCase{"sceptical", {"skeptical"}}, SpellingCase{"anaesthetised", {"anesthetised", "anaesthetized"}},
        // Anything but a to z gives nothing.
        SpellingCase{"", {}}, SpellingCase{"colour2", {}}, SpellingCase{"colour-", {}}, SpellingCase{"Colour", {}},
        SpellingCase{"col\xc3\xb6ur", {}}, SpellingCase{"col our", {}}));

// A row added to or taken from a table needs its number here changed as well.
TEST(RegionalSpellingsTables, HoldTheirFullRows) {
    EXPECT_EQ(RegionalSpellings::inWordSpellings().size(), 38u);
    EXPECT_EQ(RegionalSpellings::wholeWordOnly().size(), 18u);
    EXPECT_EQ(RegionalSpellings::startOnly().size(), 14u);
    EXPECT_EQ(RegionalSpellings::spellingPairs().size(), 18u);
    // Every marked form is one of the two forms of some row.
    for (auto marks : {RegionalSpellings::wholeWordOnly(), RegionalSpellings::startOnly()}) {
        for (std::string_view mark : marks) {
            bool inTable = false;
            for (const auto& row : RegionalSpellings::inWordSpellings())
                inTable = inTable || row.british == mark || row.american == mark;
            EXPECT_TRUE(inTable) << mark;
        }
    }
}

// Each row gives six words to look up: both forms, each bare, with s and with ed. No answer at all
// passes too, since only what comes back is checked.
TEST(RegionalSpellingsTables, NeverAnswerTheWordItselfOrADuplicate) {
    for (const auto& row : RegionalSpellings::inWordSpellings()) {
        for (std::string_view form : {row.british, row.american}) {
            for (std::string word : {std::string(form), std::string(form) + "s", std::string(form) + "ed"}) {
                Spellings found = regionalSpellings(word);
                for (size_t i = 0; i < found.size(); ++i) {
                    EXPECT_NE(found[i], word);
                    // Comparing with the earlier answers alone still covers each pair once: three
                    // answers make the pairs 1-0, 2-0 and 2-1.
                    for (size_t j = 0; j < i; ++j) EXPECT_NE(found[i], found[j]) << word;
                }
            }
        }
    }
}

}  // namespace
}  // namespace zarvo
