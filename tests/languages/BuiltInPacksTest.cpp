/*
 * Pins the built-in language tables by size, order, identity and form, so that an edit to an entry
 * shows up here. The tests read the packs through the list from Languages::builtIn() and through
 * the named accessors such as Languages::french(), and one test proves that both lead to the same
 * objects. The first test ties list positions to language codes, and the last walks each table to
 * check that its text is already normalised. The tests only read the packs, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "languages/Languages.h"
#include "platform/TextNormalise.h"

namespace zarvo {
namespace {

// One expected row per language. Rows are filled by position, so the columns must follow the field
// order: swapping two counts would still compile and only show as failed sizes.
struct PackSizes {
    std::string code;
    size_t functionWords, strongWords, otherStopWords, elisions, phrases, words, numbers, units, agoBefore, agoAfter,
        nounPairs;
    bool mainWordFirst, capitalisesNouns;
};

// The sets and maps drop a repeated entry, so a slip in a table shows as a size that is one short.
TEST(BuiltInPacks, SizesAndFlagsInTheirOrder) {
    // Row i is compared with packs[i], so the row order is checked too. In the French row, 27, 6
    // and 20 are the three stop word sets, 11 the elisions and 41 the phrases.
    const std::vector<PackSizes> expected = {
        {"es", 22, 5, 16, 0, 35, 79, 8, 8, 1, 0, 56, true, false},
        {"fr", 27, 6, 20, 11, 41, 92, 7, 9, 1, 0, 49, true, false},
        {"pt", 28, 6, 19, 0, 42, 91, 9, 8, 2, 1, 49, true, false},
        {"it", 36, 7, 15, 10, 39, 85, 8, 8, 0, 1, 52, true, false},
        {"de", 37, 11, 16, 0, 41, 96, 9, 8, 1, 0, 52, false, true},
    };
    const Languages::Packs& packs = Languages::builtIn();
    // Stops the test on a mismatch, because the loop indexes packs by the length of expected.
    ASSERT_EQ(packs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const PackSizes& want = expected[i];
        const LanguagePack& pack = *packs[i];
        // The size checks print no language themselves; this adds the code to each failure.
        SCOPED_TRACE(want.code);
        EXPECT_EQ(pack.code, want.code);
        EXPECT_EQ(pack.functionWords.size(), want.functionWords);
        EXPECT_EQ(pack.strongWords.size(), want.strongWords);
        EXPECT_EQ(pack.otherStopWords.size(), want.otherStopWords);
        EXPECT_EQ(pack.elisions.size(), want.elisions);
        EXPECT_EQ(pack.phrases.size(), want.phrases);
        EXPECT_EQ(pack.words.size(), want.words);
        EXPECT_EQ(pack.numbers.size(), want.numbers);
        EXPECT_EQ(pack.units.size(), want.units);
        EXPECT_EQ(pack.agoBefore.size(), want.agoBefore);
        EXPECT_EQ(pack.agoAfter.size(), want.agoAfter);
        EXPECT_EQ(pack.nounPairs.size(), want.nounPairs);
        EXPECT_EQ(pack.mainWordFirst, want.mainWordFirst);
        EXPECT_EQ(pack.capitalisesNouns, want.capitalisesNouns);
    }
}

// Compares addresses rather than contents: a named accessor must return the very object in the
// list, not an equal copy. The last check asks the same of the list itself across two calls.
TEST(BuiltInPacks, NamedPacksAreTheListedOnes) {
    const Languages::Packs& packs = Languages::builtIn();
    ASSERT_EQ(packs.size(), 5u);
    EXPECT_EQ(packs[0].get(), &Languages::spanish());
    EXPECT_EQ(packs[1].get(), &Languages::french());
    EXPECT_EQ(packs[2].get(), &Languages::portuguese());
    EXPECT_EQ(packs[3].get(), &Languages::italian());
    EXPECT_EQ(packs[4].get(), &Languages::german());
    EXPECT_EQ(&Languages::builtIn(), &packs);
}

TEST(BuiltInPacks, FrenchStopWordsHoldEachSetAndTheMarkWord) {
    const auto stopWords = Languages::french().stopWords();
    for (const char* word : {"de", "cet", "cherche"}) EXPECT_TRUE(stopWords.contains(word)) << word;
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // f of "fr" would become part of the escape. The mark word is the byte 1 followed by the
    // language code, and the plain code must stay out of the set.
    EXPECT_TRUE(
        stopWords.contains(std::string("\x01"
                                       "fr")));
    EXPECT_FALSE(stopWords.contains("fr"));
}

TEST(BuiltInPacks, EveryWordForMayReadsInMay) {
    const std::vector<std::pair<const LanguagePack*, std::string>> may = {
        {&Languages::spanish(), "mayo"},   {&Languages::french(), "mai"}, {&Languages::portuguese(), "maio"},
        {&Languages::italian(), "maggio"}, {&Languages::german(), "mai"},
    };
    for (const auto& [pack, word] : may) {
        // Must come before at(), which throws when the key is absent.
        ASSERT_TRUE(pack->words.contains(word)) << pack->code;
        EXPECT_EQ(pack->words.at(word), "in may") << pack->code;
    }
}

TEST(BuiltInPacks, PhraseListsKeepTheirOrder) {
    // Phrases of equal length are applied in list order, so the first and last entries pin it.
    const std::vector<std::pair<const LanguagePack*, std::pair<std::string, std::string>>> ends = {
        {&Languages::spanish(), {"el ano pasado", "mas nuevo"}},
        {&Languages::french(), {"l annee derniere", "le plus gros"}},
        {&Languages::portuguese(), {"o ano passado", "mais novo"}},
        {&Languages::italian(), {"l anno scorso", "piu nuovo"}},
        {&Languages::german(), {"letztes jahr", "bildschirmfotos"}},
    };
    for (const auto& [pack, firstAndLast] : ends) {
        // front() and back() are undefined on an empty list, so this has to stop the test first.
        ASSERT_FALSE(pack->phrases.empty());
        EXPECT_EQ(pack->phrases.front().first, firstAndLast.first) << pack->code;
        EXPECT_EQ(pack->phrases.back().first, firstAndLast.second) << pack->code;
    }
    const auto& french = Languages::french().phrases;
    // Gives the index of a phrase, or the list's size when it is absent, so a missing "aujourd
    // hui" fails the comparison below.
    auto position = [&](const std::string& phrase) {
        return std::find_if(french.begin(), french.end(), [&](const auto& p) { return p.first == phrase; }) -
               french.begin();
    };
    // Both spellings are 11 characters long, so length cannot separate them and their list order
    // decides.
    EXPECT_LT(position("aujourd hui"), position("aujourd'hui"));
}

TEST(BuiltInPacks, EnglishWords) {
    const auto& english = Languages::englishWords();
    EXPECT_EQ(english.size(), 25u);
    for (const char* word : {"the", "of", "my", "photos", "files", "folder", "which", "where"})
        EXPECT_TRUE(english.contains(word)) << word;
    // A French stop word, as checked above, which must not count as English.
    EXPECT_FALSE(english.contains("de"));
}

// Entries are found in descriptions as normalised words, so an entry that normalising would change
// could never match; every table of every built-in pack must already be in that form.
TEST(BuiltInPacks, EveryEntryIsNormalised) {
    for (const auto& pack : Languages::builtIn()) {
        // Collected afresh for each pack, so a failure names the pack that holds the entry.
        std::vector<std::string> entries;
        auto add = [&](const auto& list) { entries.insert(entries.end(), list.begin(), list.end()); };
        // Takes both sides of a pair, so the English replacement is held to the same form as the
        // foreign key.
        auto addPairs = [&](const auto& pairs) {
            for (const auto& [from, to] : pairs) {
                entries.push_back(from);
                entries.push_back(to);
            }
        };
        add(pack->functionWords);
        add(pack->strongWords);
        add(pack->otherStopWords);
        add(pack->elisions);
        add(pack->agoBefore);
        add(pack->agoAfter);
        addPairs(pack->phrases);
        addPairs(pack->words);
        addPairs(pack->numbers);
        addPairs(pack->units);
        // Here the value is itself a list of English words, so it goes through add instead of
        // addPairs.
        for (const auto& [noun, english] : pack->nounPairs) {
            entries.push_back(noun);
            add(english);
        }
        for (const std::string& entry : entries) {
            EXPECT_FALSE(entry.empty()) << pack->code;
            EXPECT_EQ(normalise(entry), entry) << pack->code;
        }
    }
    // The English words belong to no pack, so the loop above does not reach them.
    for (const std::string& word : Languages::englishWords()) EXPECT_EQ(normalise(word), word);
}

}  // namespace
}  // namespace zarvo
