/*
 * Checks the store that gathers the built-in packs, the JSON files of the languages folder and My
 * words into one shared snapshot of packs, word pairs, user languages and problems. A snapshot is
 * built when first asked for and then reused: the disk is looked at again once more than two
 * seconds have passed on the store's clock, and a new snapshot is made if something changed there,
 * while clear() forces a new one at once. A file that can't be used becomes a sentence in problems
 * and leaves the other files in effect. The tests move a manual clock instead of waiting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "languages/LanguageStore.h"
#include "languages/Languages.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

// Five short words are just enough: with four, the store would add a message, and the tests that
// expect no problems would fail.
const char* const dutch = R"({"code": "nl", "functionWords": ["de", "het", "een", "van", "mijn"],
                              "words": {"foto": "photo"}, "wordPairs": {"factuur": ["invoice", "bill"]}})";

// A languages folder of its own (TOVRICK_LANGUAGES), empty My words, and a store on a manual clock.
class Store : public ::testing::Test {
protected:
    // My words are set to empty, so that words set up on the machine running the tests can't add
    // pairs or problems.
    Store() : folderVar_("TOVRICK_LANGUAGES", (dir_ / "Languages").string()), myWords_("TOVRICK_MY_WORDS", "") {
        std::filesystem::create_directory(folder());
    }

    std::filesystem::path folder() const { return dir_ / "Languages"; }
    void write(const std::string& name, const std::string& content) const {
        test::writeFile((folder() / name).string(), content);
    }
    // Moves the clock past the two seconds in which the store trusts its last look at the disk.
    // Needed when files change after a snapshot has been taken; the first snapshot of a test can
    // be asked for directly.
    std::shared_ptr<const LanguageStore::Snapshot> fresh() {
        clock_.advance(std::chrono::seconds(3));
        return store_.snapshot();
    }

    // Keeps the order of the packs, which matters because detection gives an otherwise unsettled
    // tie to the earlier one.
    static std::vector<std::string> codes(const LanguageStore::Snapshot& snap) {
        std::vector<std::string> out;
        for (const auto& pack : snap.packs) out.push_back(pack->code);
        return out;
    }

    // The order of these members matters: folderVar_ is made from the path of dir_, and store_ is
    // given clock_, so both must come after what they use.
    test::TempDir dir_;
    test::ScopedEnv folderVar_;
    test::ScopedEnv myWords_;
    ManualClock clock_;
    LanguageStore store_{clock_};
};

TEST_F(Store, WithoutAFolderHoldsTheBuiltInPacksAndTheirPairs) {
    // A missing folder is an ordinary state and not a problem to report.
    std::filesystem::remove(folder());
    const auto snap = store_.snapshot();
    EXPECT_THAT(codes(*snap), ElementsAre("es", "fr", "pt", "it", "de"));
    EXPECT_TRUE(snap->problems.empty());
    EXPECT_TRUE(snap->userLanguages.empty());
    // Pairs work in both directions: "invoice" leads to the five foreign words, and each of those
    // leads back. Other partners may be present, hence the superset.
    EXPECT_THAT(snap->pairs.at("invoice"), IsSupersetOf({"facture", "rechnung", "factura", "fattura", "fatura"}));
    for (const char* word : {"facture", "rechnung", "factura", "fattura", "fatura"})
        EXPECT_THAT(snap->pairs.at(word), IsSupersetOf({"invoice"})) << word;
}

// A pack from a file goes to the end, also when it replaces a built-in one: with spanish.json,
// "es" moves from first place to last. Two files of one code give one pack, but both are listed,
// by file name and not by the order of writing. The extension may be in capitals; a leading
// underscore, another extension or a bare "json" keeps a file out.
TEST_F(Store, LanguageFilesJoinOrReplaceTheBuiltInPacks) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> codes;
        std::vector<LanguageStore::UserLanguage> users;
    };
    const std::string spanish = R"({"code": "es", "functionWords": ["el", "la", "los", "las", "mi"]})";
    const std::vector<Case> cases = {
        {"a sixth pack", {{"dutch.json", dutch}}, {"es", "fr", "pt", "it", "de", "nl"}, {{"nl", "dutch.json"}}},
        {"a built-in replaced", {{"spanish.json", spanish}}, {"fr", "pt", "it", "de", "es"}, {{"es", "spanish.json"}}},
        {"the same code twice",
         {{"b.json", dutch}, {"a.json", dutch}},
         {"es", "fr", "pt", "it", "de", "nl"},
         {{"nl", "a.json"}, {"nl", "b.json"}}},
        {"ignored names",
         {{"_example-spanish.json", spanish}, {"notes.txt", dutch}, {"Dutch.JSON", dutch}, {"json", dutch}},
         {"es", "fr", "pt", "it", "de", "nl"},
         {{"nl", "Dutch.JSON"}}},
    };
    for (const Case& c : cases) {
        // The folder is emptied so that no file of one case reaches the next.
        std::filesystem::remove_all(folder());
        std::filesystem::create_directory(folder());
        for (const auto& [name, content] : c.files) write(name, content);
        const auto snap = fresh();
        EXPECT_EQ(codes(*snap), c.codes) << c.name;
        EXPECT_EQ(snap->userLanguages, c.users) << c.name;
        EXPECT_TRUE(snap->problems.empty()) << c.name << ": " << ::testing::PrintToString(snap->problems);
    }
}

TEST_F(Store, TheLaterFileOfACodeGivesItsPack) {
    write("a.json", R"({"code": "nl", "functionWords": ["de", "het", "een", "van", "mijn"]})");
    write("b.json", R"({"code": "nl", "functionWords": ["de", "het", "een", "van", "onze"]})");
    const auto snap = store_.snapshot();
    // Five built-in packs and one for "nl": the two files don't add up to seven, and their word
    // lists aren't merged. "onze" is in b.json alone, so finding it shows whose pack was taken.
    ASSERT_EQ(snap->packs.size(), 6u);
    EXPECT_TRUE(snap->packs.back()->functionWords.contains("onze"));
}

// These texts are valid JSON of the wrong shape. The message gives the path to the value, with
// list positions counted from 0: the null in ["bestand", null] is "stopWords.1". A missing code
// and a null one are told apart.
TEST_F(Store, FilesThatCannotBeUsedAreToldAndSkipped) {
    struct Case {
        const char* content;
        std::string problem;  // after "x.json can’t be read: "
    };
    const std::vector<Case> cases = {
        {R"({"functionWords": ["de"]})", "it needs \u201ccode\u201d."},
        {R"({"code": null})", "\u201ccode\u201d is empty."},
        {R"({"code": "nl", "words": ["foto", "photo"]})",
         "\u201cwords\u201d is the wrong kind of value: expected an object of texts but found a list."},
        {R"({"code": "nl", "words": {"foto": 7}})",
         "\u201cwords.foto\u201d is the wrong kind of value: expected text but found a number."},
        {R"({"code": "nl", "wordPairs": {"factuur": "invoice"}})",
         "\u201cwordPairs.factuur\u201d is the wrong kind of value: expected a list of texts but found text."},
        {R"({"code": "nl", "stopWords": ["bestand", null]})", "\u201cstopWords.1\u201d is empty."},
        {R"({"code": "nl", "mainWordFirst": "yes"})",
         "\u201cmainWordFirst\u201d is the wrong kind of value: expected true or false but found text."},
        {R"(["code", "nl"])", "it should be one JSON object, written between { and }."},
        {R"("nl")", "it should be one JSON object, written between { and }."},
    };
    for (const Case& c : cases) {
        // The same name is written again in each round, so the single problem expected below
        // belongs to this case and not to an earlier one.
        write("x.json", c.content);
        const auto snap = fresh();
        EXPECT_THAT(snap->problems, ElementsAre("x.json can\u2019t be read: " + c.problem)) << c.content;
        EXPECT_EQ(snap->packs.size(), 5u) << c.content;
    }
}

// Language files are written by hand: a broken one says where, as an editor counts lines and
// columns, and what belongs there, in words for someone who does not know JSON.
TEST_F(Store, BrokenJsonSaysWhereAndWhatWasExpectedInPlainWords) {
    const struct {
        // For wrong encoding, the column is where decoding fails. \xE9 announces further bytes, so
        // the error falls on the closing quote after it, column 15, while \xFF can't begin a
        // character and is reported where it stands, column 31. A text left open to the end of the
        // file is reported at its opening quote, column 10; one broken by a line feed is reported
        // at the line feed, column 13.
        const char* content;
        std::string problem;  // after "x.json can’t be read: "
    } cases[] = {
        {"{", "line 1, column 2: expected a key in double quotes but the file ends."},
        {"", "it is empty."},
        {" \n\t", "it is empty."},
        {"{\"code\": \"nl\"\n \"words\": {}}",
         "line 2, column 2: expected \u201c,\u201d or \u201c}\u201d but found text in double quotes."},
        {"{\"code\": \"nl\",\n \"functionWords\": [\"de\" \"het\"]}",
         "line 2, column 25: expected \u201c,\u201d or \u201c]\u201d but found text in double quotes."},
        {"{\"code\": \"nl\",}", "line 1, column 15: expected a key in double quotes but found \u201c}\u201d."},
        {"{\"code\": \"nl\", \"functionWords\": [\"de\",]}",
         "line 1, column 39: expected a value (text in double quotes, a number, true, false, null, a list or an "
         "object) but found \u201c]\u201d."},
        {"{code: \"nl\"}", "line 1, column 2: expected a key in double quotes but found \u201ccode\u201d."},
        {"{'code': 'nl'}",
         "line 1, column 2: expected a key in double quotes but found \u201c'code'\u201d. Texts and keys go in "
         "double quotes (\")."},
        {"{\"code\" \"nl\"}", "line 1, column 9: expected \u201c:\u201d but found text in double quotes."},
        {"{\"code\": \"nl\", \"mainWordFirst\": tru}",
         "line 1, column 33: expected a value (text in double quotes, a number, true, false, null, a list or an "
         "object) but found \u201ctru\u201d."},
        {"{\"code\": \"nl\"} x", "line 1, column 16: expected the end of the file but found \u201cx\u201d."},
        {"{\"code\": \"nl}", "line 1, column 10: the text in double quotes that starts here has no closing quote."},
        {"{\"code\": \"nl\n\"}", "line 1, column 13: expected a closing quote (\") before the end of the line."},
        {"{\"code\": \"n\\q\"}",
         "line 1, column 13: expected one of \" \\ / b f n r t u after a backslash (\\) but found \u201cq\u201d."},
        {"{\"code\": \"nl\", \"x\": 1e999}", "line 1, column 21: the number \u201c1e999\u201d is too large."},
        {"{\"code\": \"nl\", \"x\": -}", "line 1, column 22: expected a digit after \u201c-\u201d."},
        {"{\"code\": \"caf\xE9\"}",
         "line 1, column 15: expected text in UTF-8 but found a byte of another encoding; save the file as UTF-8."},
        // Columns count characters, not bytes, and a byte-order mark is none.
        {"\xEF\xBB\xBF{\"n\u00E4me\": 1 2}",
         "line 1, column 12: expected \u201c,\u201d or \u201c}\u201d but found a number."},
        // The file's own words that read like the reader's reasons are not taken for them.
        {"{\"code\": \"control character Y \xFF\"}",
         "line 1, column 31: expected text in UTF-8 but found a byte of another encoding; save the file as UTF-8."},
        {"{\"code\": \"nl\", \"x\": \"; expected '}' - invalid literal\n\"}",
         "line 1, column 54: expected a closing quote (\") before the end of the line."},
        {"{\"code\":\r\n\r\n  }",
         "line 3, column 3: expected a value (text in double quotes, a number, true, false, null, a list or an "
         "object) but found \u201c}\u201d."},
    };
    // A good file beside the broken one: it stays in effect throughout, which is why six packs are
    // expected in each round.
    write("y.json", dutch);
    for (const auto& c : cases) {
        write("x.json", c.content);
        const auto snap = fresh();
        EXPECT_THAT(snap->problems, ElementsAre("x.json can\u2019t be read: " + c.problem)) << c.content;
        EXPECT_EQ(snap->packs.size(), 6u) << c.content;
    }
}

// A null in an optional field counts as a field left out, and a key the store doesn't know brings
// no message. A null "code" is refused, because that field is required.
TEST_F(Store, NullOptionalFieldsAndUnknownKeysAreIgnored) {
    write("x.json",
          R"({"code": "nl", "words": null, "colour": "blue", "functionWords": ["de", "het", "een", "van", "mijn"]})");
    const auto snap = store_.snapshot();
    EXPECT_TRUE(snap->problems.empty()) << ::testing::PrintToString(snap->problems);
    EXPECT_EQ(snap->packs.size(), 6u);
}

// Each of these would block the read or fill memory while the store's lock is held.
TEST_F(Store, FilesThatAreNotRegularFilesAreRefusedAtOnce) {
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(mkfifo((folder() / "fifo.json").c_str(), 0600), 0);
    // Reading this to the end would never finish, as /dev/zero has no end.
    std::filesystem::create_symlink("/dev/zero", folder() / "zero.json");
    std::filesystem::create_directory(folder() / "folder.json");
    test::writeFile((folder() / "large.json").string(), std::string((1 << 20) + 1, ' '));
    write("y.json", dutch);

    // Runs on a thread of its own, so that the test can give up waiting if the read blocks.
    auto reading = std::async(std::launch::async, [this] { return store_.snapshot(); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the store blocked on a file that is not a regular file";
        // The reader cannot be stopped; leaving it would hang the test program at exit.
        std::fflush(stdout);
        std::_Exit(1);
    }
    const auto snap = reading.get();
    // In order of file name, not of creation: zero.json was made second and comes last.
    EXPECT_THAT(snap->problems, ElementsAre("fifo.json can\u2019t be opened.", "folder.json can\u2019t be opened.",
                                            "large.json is larger than 1 MiB, so it isn\u2019t read.",
                                            "zero.json can\u2019t be opened."));
    EXPECT_EQ(snap->packs.size(), 6u);
}

TEST_F(Store, AFileOfAtMost1MiBIsReadAndALargerOneIsToldItsSize) {
    std::string padded = dutch;
    // Spaces after the closing brace are valid JSON, so the file can be brought to exactly 1048576
    // bytes, the largest size that is read. One more space makes b.json too large, and it then
    // isn't listed as a user language either.
    padded.resize(1 << 20, ' ');
    write("a.json", padded);
    padded.push_back(' ');
    write("b.json", padded);
    const auto snap = store_.snapshot();
    EXPECT_THAT(snap->problems, ElementsAre("b.json is larger than 1 MiB, so it isn\u2019t read."));
    ASSERT_EQ(snap->userLanguages.size(), 1u);
    EXPECT_EQ(snap->userLanguages[0].file, "a.json");
}

TEST_F(Store, ProblemsOfMyWordsComeAfterThoseOfTheFiles) {
    // Set after the store was constructed and still seen, because the store reads My words when it
    // builds a snapshot. The first line lacks the "=" and becomes a problem; the second one still
    // gives its pair.
    test::ScopedEnv mine("TOVRICK_MY_WORDS", "rego registration\nrego = registration");
    write("x.json", R"({"code": "nl", "functionWords": ["de", "het"]})");
    const auto snap = store_.snapshot();
    ASSERT_EQ(snap->problems.size(), 2u);
    EXPECT_TRUE(snap->problems[0].starts_with("x.json has only 2 short words")) << snap->problems[0];
    EXPECT_EQ(snap->problems[1],
              "My words, line 1: put \u201c=\u201d between the words, as in \u201crego = registration\u201d.");
    EXPECT_THAT(snap->pairs.at("rego"), ElementsAre("registration"));
}

TEST_F(Store, ChangesAreSeenAtTheFirstCheckMoreThanTwoSecondsLater) {
    write("x.json", dutch);
    // Snapshots are compared by address. Holding this one also keeps its address from being used
    // again, so a different pointer below does mean a new snapshot.
    const auto first = store_.snapshot();
    std::filesystem::remove(folder() / "x.json");
    clock_.advance(std::chrono::milliseconds(1900));
    EXPECT_EQ(store_.snapshot(), first) << "within 2 s the disk is not looked at";
    // 1.9 s and 0.2 s make 2.1 s since the first look at the disk. The call in between didn't
    // look, so it must not restart the two seconds.
    clock_.advance(std::chrono::milliseconds(200));
    const auto second = store_.snapshot();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->packs.size(), 5u);
    // Long enough for another look at the disk, but nothing has changed there, so the same object
    // is returned and not an equal copy.
    clock_.advance(std::chrono::seconds(5));
    EXPECT_EQ(store_.snapshot(), second) << "an unchanged stamp keeps the snapshot";
}

TEST_F(Store, ClearingRebuildsAtOnce) {
    const auto first = store_.snapshot();
    test::ScopedEnv mine("TOVRICK_MY_WORDS", "rego = registration");
    // The clock hasn't moved, so the new words aren't noticed until clear() drops the kept
    // snapshot.
    EXPECT_EQ(store_.snapshot(), first);
    store_.clear();
    EXPECT_THAT(store_.snapshot()->pairs.at("rego"), ElementsAre("registration"));
}

// Both saves carry the same whole second and the same file size, as "mijn" and "onze" are equally
// long. The fraction of the second in the modification time is what tells them apart, so the
// store's stamp has to include it.
TEST_F(Store, TwoSavesWithinOneSecondAreBothSeen) {
    const std::string path = (folder() / "x.json").string();
    auto saveAt = [&](const std::string& content, long nanoseconds) {
        write("x.json", content);
        // Access and modification time, in that order. They are set by hand because the times of
        // real saves would vary from run to run.
        const timespec times[2] = {{1'700'000'000, nanoseconds}, {1'700'000'000, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    saveAt(R"({"code": "nl", "functionWords": ["de", "het", "een", "van", "mijn"]})", 100);
    EXPECT_FALSE(store_.snapshot()->packs.back()->functionWords.contains("onze"));
    saveAt(R"({"code": "nl", "functionWords": ["de", "het", "een", "van", "onze"]})", 900'000'000);
    EXPECT_TRUE(fresh()->packs.back()->functionWords.contains("onze"));
}

TEST(StoreFolder, NamedByTheEnvironmentElseInTheSupportFolder) {
    test::TempHome home;
    // The fallback when the variable is unset, and also when it is set but empty.
    const std::string support = home.str() + "/.local/share/Zarvo/Languages";
    {
        test::ScopedEnv unset("TOVRICK_LANGUAGES", std::nullopt);
        EXPECT_EQ(LanguageStore::folder(), support);
    }
    {
        test::ScopedEnv empty("TOVRICK_LANGUAGES", "");
        EXPECT_EQ(LanguageStore::folder(), support);
    }
    {
        test::ScopedEnv absolute("TOVRICK_LANGUAGES", "/somewhere/langs");
        EXPECT_EQ(LanguageStore::folder(), "/somewhere/langs");
    }
    {
        // A relative folder stays where it was first found, whatever the working folder does.
        const auto working = std::filesystem::current_path();
        std::filesystem::current_path(home.str());
        // The store remembers where a relative name was first found, so this name should not be
        // used by another test.
        test::ScopedEnv relative("TOVRICK_LANGUAGES", "relative-langs-for-this-test");
        const std::string first = LanguageStore::folder();
        EXPECT_EQ(first, home.str() + "/relative-langs-for-this-test");
        // Resolving the name anew would now give a path directly under "/", so an equal result
        // shows that the first one was remembered.
        std::filesystem::current_path("/");
        EXPECT_EQ(LanguageStore::folder(), first);
        // The working folder belongs to the whole process, so it is put back for the tests that
        // follow and before the temporary home goes away.
        std::filesystem::current_path(working);
    }
}

}  // namespace
}  // namespace zarvo
