/*
 * Checks the way from a language file to a usable pack and back. Going in, JSON text is parsed,
 * LanguageFile::decode turns it into a LanguageFile, and LanguageStore::pack checks and normalises
 * that into a LanguagePack plus messages for the user; going out, LanguageFile::of and encode do
 * the reverse. The remaining tests run LanguageStore::prepareFolder, which fills the folder named
 * by TOVRICK_LANGUAGES with example files and a read-me. Messages are compared word for word, so a
 * change of wording in the store has to be made here too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "languages/LanguageFile.h"
#include "languages/LanguageStore.h"
#include "languages/Languages.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The other fields stay unset, so a test fills in just those it is about.
LanguageFile withCode(const std::string& code) {
    LanguageFile file;
    file.code = code;
    return file;
}

// Reads in binary mode, so line ends arrive unchanged. A file that can't be opened gives an empty
// string, the same as an empty file.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

const std::string codeMessage =
    "dutch.json: \u201ccode\u201d should be the two-letter language code, such as \u201cnl\u201d for Dutch.";
const std::string englishMessage =
    "dutch.json: English is read by Zarvo\u2019s own rules, so a file for \u201cen\u201d isn\u2019t used.";

// The code is trimmed and lowercased before it is judged: " NL\t" becomes "nl", and "EN" becomes
// "en" and is refused as English. A refused code ends the reading with one message; these files
// have no short words either, yet that is not reported.
TEST(LanguageFilePack, TheCodeIsCheckedFirst) {
    struct Case {
        std::string code;
        std::optional<std::string> packCode;
        std::vector<std::string> messages;
    };
    // What a file with a usable code and nothing else is told. It is advice, not a refusal: the
    // pack is still made.
    const std::string countZero =
        "dutch.json has only 0 short words, so Zarvo may not recognise descriptions in this language. Add the words "
        "for \u201cthe\u201d, \u201cof\u201d, \u201cmy\u201d and \u201cwith\u201d.";
    const std::vector<Case> cases = {
        {" NL\t", "nl", {countZero}},
        {"fil", "fil", {countZero}},
        {"dutch", std::nullopt, {codeMessage}},
        {"x9", std::nullopt, {codeMessage}},
        {"n", std::nullopt, {codeMessage}},
        {"", std::nullopt, {codeMessage}},
        {"n\u00e9", std::nullopt, {codeMessage}},
        {"EN", std::nullopt, {englishMessage}},
    };
    for (const Case& c : cases) {
        const auto reading = LanguageStore::pack(withCode(c.code), "dutch.json");
        EXPECT_EQ(reading.messages, c.messages) << c.code;
        // Stops here when one side has a pack and the other has none, so the expected code can be
        // dereferenced below whenever there is a pack.
        ASSERT_EQ(reading.pack.has_value(), c.packCode.has_value()) << c.code;
        if (reading.pack) {
            EXPECT_EQ(reading.pack->code, *c.packCode);
        }
    }
}

// An unset field must act as an empty table, and an unset flag as the default: main word first,
// nouns not capitalised.
TEST(LanguageFilePack, OnlyACodeGivesEmptyTablesAndTheDefaultFlags) {
    const auto reading = LanguageStore::pack(withCode("nl"), "dutch.json");
    ASSERT_TRUE(reading.pack);
    const LanguagePack& pack = *reading.pack;
    EXPECT_TRUE(pack.functionWords.empty() && pack.strongWords.empty() && pack.otherStopWords.empty());
    EXPECT_TRUE(pack.phrases.empty() && pack.words.empty() && pack.nounPairs.empty() && pack.elisions.empty());
    EXPECT_TRUE(pack.mainWordFirst);
    EXPECT_FALSE(pack.capitalisesNouns);
}

TEST(LanguageFilePack, EnglishShortWordsAreLeftOutAndTold) {
    LanguageFile file = withCode("nl");
    file.functionWords = {"de", "het", "een", "van", "in", "is", "mijn", "met"};
    auto reading = LanguageStore::pack(file, "dutch.json");
    // Exactly one message: six of the eight words remain, which is enough to avoid the one about
    // too few short words.
    EXPECT_THAT(
        reading.messages,
        ElementsAre("dutch.json: left out \u201cin\u201d, \u201cis\u201d from the short words, because they\u2019re "
                    "common in English and would make English descriptions read as this language."));
    EXPECT_THAT(reading.pack->functionWords, UnorderedElementsAre("de", "het", "een", "van", "mijn", "met"));

    // Only six are named, in ascending order, and a word in both sets is named once.
    file.functionWords = {"the", "of", "my", "with", "and", "in", "on", "to", "mijn"};
    // Eight different English words are dropped: and, in, my, of, on, the, to, with. The message
    // stops after the sixth, so "to" and "with" go unnamed.
    file.strongWords = {"the", "onze"};
    reading = LanguageStore::pack(file, "dutch.json");
    ASSERT_EQ(reading.messages.size(), 2u);
    EXPECT_EQ(reading.messages[0],
              "dutch.json: left out \u201cand\u201d, \u201cin\u201d, \u201cmy\u201d, \u201cof\u201d, \u201con\u201d, "
              "\u201cthe\u201d from the short words, because they\u2019re common in English and would make English "
              "descriptions read as this language.");
    // Short words are counted after the English ones are gone and across both sets: "mijn" and
    // "onze" make 2.
    EXPECT_TRUE(reading.messages[1].starts_with("dutch.json has only 2 short words")) << reading.messages[1];
    EXPECT_THAT(reading.pack->strongWords, UnorderedElementsAre("onze"));
}

TEST(LanguageFilePack, FewShortWordsAreToldButThePackIsUsed) {
    LanguageFile file = withCode("nl");
    file.functionWords = {"de", "het"};
    // "de" is in both sets and counts in each, so three different words give the 4 in the message.
    file.strongWords = {"mijn", "de"};
    const auto reading = LanguageStore::pack(file, "dutch.json");
    EXPECT_THAT(reading.messages,
                ElementsAre("dutch.json has only 4 short words, so Zarvo may not recognise descriptions in this "
                            "language. Add the words for \u201cthe\u201d, \u201cof\u201d, \u201cmy\u201d and "
                            "\u201cwith\u201d."));
    EXPECT_TRUE(reading.pack);
}

// Keys and values are lowercased, lose accents and punctuation, and have runs of spaces reduced to
// one. An entry whose key has nothing left, such as "?" or "...", is dropped.
TEST(LanguageFilePack, EntriesAreNormalisedAndEmptyOnesDropped) {
    LanguageFile file = withCode("nl");
    file.functionWords = {"De", "", "  ", "H\u00e9t"};
    file.stopWords = {"Bestand", "..."};
    file.elisions = {"L", "", "D"};
    file.agoAfter = {"Geleden", "!"};
    file.words = LanguageFile::Table{{"T\u00e9l\u00e9", "TV"}, {"?", "nothing"}, {"leeg", ""}};
    file.phrases = LanguageFile::Table{{"Vorig  Jaar", "Last Year"}};
    // A noun pair needs a single word on both sides. "huur prijs" fails by its key, and "map" has
    // an empty value and one of two words, so nothing is left of it; "factuur" alone survives.
    file.wordPairs = std::map<std::string, LanguageFile::Words>{
        {"factuur", {"invoice", "bill"}}, {"huur prijs", {"rent"}}, {"map", {"", "big folder"}}, {"", {"x"}}};
    file.mainWordFirst = false;
    file.capitalisesNouns = true;
    const auto reading = LanguageStore::pack(file, "dutch.json");
    ASSERT_TRUE(reading.pack);
    const LanguagePack& pack = *reading.pack;
    EXPECT_THAT(pack.functionWords, UnorderedElementsAre("de", "het"));
    EXPECT_THAT(pack.otherStopWords, UnorderedElementsAre("bestand"));
    EXPECT_THAT(pack.elisions, ElementsAre("l", "d"));
    EXPECT_THAT(pack.agoAfter, ElementsAre("geleden"));
    // An empty translation is kept, unlike an empty key: "leeg" stays with "".
    EXPECT_EQ(pack.words, (std::unordered_map<std::string, std::string>{{"tele", "tv"}, {"leeg", ""}}));
    EXPECT_THAT(pack.phrases, ElementsAre(std::pair<std::string, std::string>("vorig jaar", "last year")));
    EXPECT_EQ(pack.nounPairs,
              (std::unordered_map<std::string, std::vector<std::string>>{{"factuur", {"invoice", "bill"}}}));
    EXPECT_FALSE(pack.mainWordFirst);
    EXPECT_TRUE(pack.capitalisesNouns);
}

// Compares the tables a round trip must preserve. functionWords is left to the caller, because the
// English words among them are taken out on the way.
void expectSameTables(const LanguagePack& read, const LanguagePack& pack) {
    EXPECT_EQ(read.code, pack.code);
    EXPECT_EQ(read.strongWords, pack.strongWords);
    EXPECT_EQ(read.otherStopWords, pack.otherStopWords);
    EXPECT_EQ(read.elisions, pack.elisions);
    EXPECT_EQ(read.words, pack.words);
    EXPECT_EQ(read.agoBefore, pack.agoBefore);
    EXPECT_EQ(read.agoAfter, pack.agoAfter);
    EXPECT_EQ(read.numbers, pack.numbers);
    EXPECT_EQ(read.units, pack.units);
    EXPECT_EQ(read.nounPairs, pack.nounPairs);
    EXPECT_EQ(read.mainWordFirst, pack.mainWordFirst);
    EXPECT_EQ(read.capitalisesNouns, pack.capitalisesNouns);
    // A JSON object holds a key once and keeps no list order, so both lists are sorted and cut to
    // one entry per phrase before they are compared. Sorting comes first because std::unique drops
    // just neighbours; of several translations of a phrase, the smallest stays.
    auto phrases = [](const LanguagePack& p) {
        auto list = p.phrases;
        std::sort(list.begin(), list.end());
        list.erase(
            std::unique(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            list.end());
        return list;
    };
    EXPECT_EQ(phrases(read), phrases(pack));
}

// Each built-in pack written as a file and read back, through the text a user would see.
TEST(LanguageFileRoundTrip, BuiltInPacksComeBackAsTheyWere) {
    struct Case {
        const LanguagePack* pack;
        std::vector<std::string> leftOut;  // English short words the checks take out
    };
    const std::vector<Case> cases = {
        {&Languages::spanish(), {}},      {&Languages::french(), {}},     {&Languages::portuguese(), {"do"}},
        {&Languages::italian(), {"all"}}, {&Languages::german(), {"im"}},
    };
    for (const Case& c : cases) {
        // Goes through real text, not just a JSON value, so quoting and non-ASCII letters are
        // exercised as well.
        const std::string text = LanguageFile::of(*c.pack).encode().dump(2);
        const auto decoded = LanguageFile::decode(nlohmann::json::parse(text));
        ASSERT_TRUE(decoded) << decoded.error();
        // The decoded file still holds the English short words. LanguageStore::pack takes them out
        // afterwards, so the comparison of functionWords below has to allow for them.
        EXPECT_EQ(*decoded, LanguageFile::of(*c.pack)) << c.pack->code;
        const auto reading = LanguageStore::pack(*decoded, "x.json");
        ASSERT_TRUE(reading.pack) << c.pack->code;
        expectSameTables(*reading.pack, *c.pack);
        auto functionWords = c.pack->functionWords;
        for (const std::string& word : c.leftOut) functionWords.erase(word);
        EXPECT_EQ(reading.pack->functionWords, functionWords) << c.pack->code;
        // The words left out of a pack share one message; a pack that loses none brings no message
        // at all.
        EXPECT_EQ(reading.messages.size(), c.leftOut.empty() ? 0u : 1u)
            << c.pack->code << ": " << ::testing::PrintToString(reading.messages);
    }
}

TEST(LanguageFileRoundTrip, TheNameIsTheLanguagesEnglishName) {
    EXPECT_EQ(LanguageFile::of(Languages::spanish()).name, "Spanish");
    EXPECT_EQ(LanguageFile::of(Languages::german()).name, "German");
    // For a code without a known English name, the name is unset and encode omits the key instead
    // of writing null.
    LanguagePack unknown;
    unknown.code = "qqx";
    EXPECT_EQ(LanguageFile::of(unknown).name, std::nullopt);
    EXPECT_FALSE(LanguageFile::of(unknown).encode().contains("name"));
}

// Points TOVRICK_LANGUAGES at a folder that doesn't exist yet, two levels below the temporary one,
// so prepareFolder has to make the parent too.
class PreparedFolder : public ::testing::Test {
protected:
    PreparedFolder() : folderVar_("TOVRICK_LANGUAGES", folder().string()) {}
    std::filesystem::path folder() const { return dir_ / "deep" / "Languages"; }

    // Must be declared before folderVar_: members are initialised in this order, and folderVar_
    // gets its value from folder(), which reads dir_.
    test::TempDir dir_;
    test::ScopedEnv folderVar_;
};

// In the order of builtIn(), because the test below pairs name and pack by index.
const std::vector<std::string> exampleNames = {"_example-spanish.json", "_example-french.json",
                                               "_example-portuguese.json", "_example-italian.json",
                                               "_example-german.json"};

TEST_F(PreparedFolder, HoldsAnExampleOfEveryBuiltInPackAndTheReadme) {
    ASSERT_TRUE(LanguageStore::prepareFolder());
    for (size_t i = 0; i < exampleNames.size(); ++i) {
        const auto decoded = LanguageFile::decode(nlohmann::json::parse(readAll(folder() / exampleNames[i])));
        ASSERT_TRUE(decoded) << exampleNames[i] << ": " << decoded.error();
        EXPECT_EQ(*decoded, LanguageFile::of(*Languages::builtIn()[i])) << exampleNames[i];
    }
    EXPECT_EQ(readAll(folder() / "README.txt"), LanguageStore::readme());
    // The examples are never read as language files.
    ManualClock clock;
    EXPECT_TRUE(LanguageStore(clock).snapshot()->userLanguages.empty());
}

TEST_F(PreparedFolder, AChangedReadmeStaysAndTheExamplesAreWrittenAgain) {
    ASSERT_TRUE(LanguageStore::prepareFolder());
    test::writeFile(folder() / "README.txt", "my notes");
    test::writeFile(folder() / "_example-french.json", "{}");
    // The folder exists by now, and a second call must still succeed. The read-me may hold the
    // user's notes and is kept; the examples are the program's own and are restored.
    ASSERT_TRUE(LanguageStore::prepareFolder());
    EXPECT_EQ(readAll(folder() / "README.txt"), "my notes");
    EXPECT_NE(readAll(folder() / "_example-french.json"), "{}");
}

// A link planted under one of the names must not make the program write where the link points, nor
// take the link away: the program replaces only files.
TEST_F(PreparedFolder, PlantedLinksAreLeftAloneNeverFollowed) {
    std::filesystem::create_directories(folder());
    const auto target = dir_ / "target.txt";
    test::writeFile(target, "keep me");
    std::filesystem::create_symlink(target, folder() / "_example-spanish.json");
    // This link leads nowhere, so a check that follows links would report the read-me as absent,
    // and a plain write would then create nowhere.txt.
    std::filesystem::create_symlink(dir_ / "nowhere.txt", folder() / "README.txt");
    // A name that is skipped because of a link doesn't make the call fail.
    ASSERT_TRUE(LanguageStore::prepareFolder());
    EXPECT_EQ(readAll(target), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(folder() / "_example-spanish.json"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder() / "README.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere.txt"));
}

// With a plain file in the folder's place, the error is the path followed by the system's reason,
// and the file keeps its content.
TEST_F(PreparedFolder, SaysWhyTheFolderCouldNotBeMade) {
    test::writeFile(folder(), "in the way");
    const Expected<void> prepared = LanguageStore::prepareFolder();
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), folder().string() + ": Not a directory");
    EXPECT_EQ(readAll(folder()), "in the way");
}

TEST(LanguageStoreReadme, IsPlainTextWithoutAFinalLineFeed) {
    const std::string& text = LanguageStore::readme();
    EXPECT_TRUE(text.starts_with("Adding a language to Zarvo\n\n"));
    EXPECT_TRUE(text.ends_with("use My words in Settings."));
    // Without a final line feed, 36 of them mean 37 lines; adding or removing a line changes this
    // number.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 36);
    EXPECT_EQ(text.find("Apple"), std::string::npos);
    // Linux offers no translation, so the read-me promises none.
    EXPECT_EQ(text.find("system's translation"), std::string::npos);
}

}  // namespace
}  // namespace zarvo
