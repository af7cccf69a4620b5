/*
 * Tests the search for files by the words in their contents, at two levels. The upper tests
 * install a fake backend and check which stems and limit reach it, or install none and let the
 * search read a model's own index. The lower tests run the index-based backend over real files in
 * a temporary folder, with index entries made by hand to go with them. Ages and sizes come from
 * those entries and words from the disk, so a test can make the two differ on purpose.
 */
#include <gtest/gtest.h>

#include "index/IndexKeeper.h"
#include "search/ContentFixtures.h"
#include "search/ContentReader.h"
#include "search/IndexedTextSearch.h"
#include "search/Spotlight.h"
#include "support/FakeTextSearch.h"
#include "support/IndexBuilder.h"
#include "support/StandaloneModel.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using test::FakeTextSearch;
using test::ScopedTextSearch;
using test::TempDir;
using test::writeFile;

// A model of its own, not the shared one: the text search reads the index it is handed.
class Spotlight : public ::testing::Test, protected test::StandaloneModel {};

// The star is dropped and the parts around it joined, so in*voice is asked for as invoice. A text
// with spaces stays one stem.
TEST_F(Spotlight, AsksTheBackendForTheTextWithoutWildcards) {
    FakeTextSearch fake({"/a", "/b", "/c"});
    // Declared after the fake and so destroyed before it, as it holds a pointer to the fake.
    ScopedTextSearch installed(&fake);
    EXPECT_EQ(SearchEngine::spotlight("in*voice", 2, model.reader()), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(SearchEngine::spotlight("say \"hi\" \\ there", 5, model.reader()).size(), 3u);
    const auto requests = fake.requests();
    // Must end the test on failure, since the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].stems, std::vector<std::string>{"invoice"});
    EXPECT_EQ(requests[0].limit, 2u);
    // Quotes and backslashes are plain characters to the backend: nothing to escape.
    EXPECT_EQ(requests[1].stems, std::vector<std::string>{"say \"hi\" \\ there"});
}

// The fake would answer /a to a request, so the empty results and the empty request log together
// show that it was not asked.
TEST_F(Spotlight, NothingToLookForAsksNothing) {
    FakeTextSearch fake({"/a"});
    ScopedTextSearch installed(&fake);
    for (const char* text : {"", "*", "***", " * "})
        EXPECT_TRUE(SearchEngine::spotlight(text, 10, model.reader()).empty()) << text;
    EXPECT_TRUE(SearchEngine::spotlight("word", 0, model.reader()).empty());
    EXPECT_TRUE(fake.requests().empty());
}

// The star and the blank are dropped and the other two texts go out as one request, in their
// order. The backend itself is stricter: there an empty stem makes the whole search find nothing.
TEST_F(Spotlight, SeveralTextsAskForFilesHoldingEachLeavingOutThoseWithNothingToLookFor) {
    FakeTextSearch fake({"/a", "/b"});
    ScopedTextSearch installed(&fake);
    const StopToken never;
    EXPECT_EQ(SearchEngine::spotlight({"stamp", "du*ty", "*", " "}, 1, model.reader(), never),
              std::vector<std::string>{"/a"});
    EXPECT_TRUE(SearchEngine::spotlight({"*", ""}, 10, model.reader(), never).empty());
    EXPECT_TRUE(SearchEngine::spotlight(std::vector<std::string>{}, 10, model.reader(), never).empty());
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].stems, (std::vector<std::string>{"stamp", "duty"}));
}

TEST_F(Spotlight, WithoutAnInstalledBackendReadsTheGivenModelsIndex) {
    ScopedTextSearch none(nullptr);
    const test::ScopedEnv searchHome("TOVRICK_HOME", home.str());
    test::MirrorIndex mirror{home.dir().path()};
    writeFile(home.dir().path() / "note.txt", "a word of mine");
    // The entry is made to match the file: its text is 14 bytes long. It has to be added before
    // the index is moved into the model below.
    test::add(mirror.index, {.name = "note.txt", .in = mirror.folderId, .size = 14, .mtime = 100});
    model.keeper().live().install(std::move(mirror.index));
    EXPECT_EQ(SearchEngine::spotlight("word", 10, model.reader()), std::vector<std::string>{home.str() + "/note.txt"});
    // The shared model's index is still empty here: nothing below home, nothing found.
    EXPECT_TRUE(SearchEngine::spotlight("word", 10, AppModel::shared().reader()).empty());
}

class IndexedBackend : public ::testing::Test {
protected:
    // The order of these members matters: home is made from root, and the mirror index from home.
    TempDir root;
    std::filesystem::path home = root / "home";
    test::MirrorIndex mirror{home};
    ReadWriteLock lock;

    // Writes a file and adds its entry, and returns the entry's id. The given mtime goes into the
    // index only, not onto the file on disk. A negative parent means the home folder.
    int32_t file(const std::string& name, uint32_t mtime, const std::string& content, int32_t under = -1) {
        const auto parent = under < 0 ? mirror.folderId : under;
        writeFile(std::filesystem::path(mirror.index.path(parent)) / name, content);
        return test::add(mirror.index,
                         {.name = name, .in = parent, .size = static_cast<int64_t>(content.size()), .mtime = mtime});
    }
    // Makes a new backend for each call, so a test can change the bounds between two searches of
    // the same files.
    std::vector<std::string> find(const std::vector<std::string>& stems, size_t limit = 100,
                                  IndexedTextSearch::Bounds bounds = {}, const Clock& clock = systemClock(),
                                  const StopToken& cancelled = {}) {
        IndexedTextSearch backend(GuardedIndex(lock, mirror.index), home.string() + "/", bounds, clock);
        return backend.filesWithWordsStarting(stems, limit, cancelled);
    }
    std::string at(const std::string& name) const { return (home / name).string(); }
};

// The files are added out of order of age, so the answers show sorting by mtime: 300, 200, 100.
// The newest file, at 400, is left out because its only match lies inside a word.
TEST_F(IndexedBackend, FindsWordStartsNewestFirstIgnoringCaseAndAccents) {
    file("old.txt", 100, "An invoice from 2019");
    file("new.md", 300, "INVOICES and receipts");
    file("mid.pdf", 200, test::makePdf({"Facture / Invoice"}));
    file("inside.txt", 400, "no reinvoice here");
    file("cv.docx", 250, test::makeDocx({"Mon r\xC3\xA9sum\xC3\xA9"}));
    EXPECT_EQ(find({"invoice"}), (std::vector<std::string>{at("new.md"), at("mid.pdf"), at("old.txt")}));
    EXPECT_EQ(find({"Invoice"}, 2), (std::vector<std::string>{at("new.md"), at("mid.pdf")}));
    EXPECT_EQ(find({"resume"}), std::vector<std::string>{at("cv.docx")});
}

TEST_F(IndexedBackend, EveryStemMustStartAWord) {
    file("a.txt", 1, "annual report for the board");
    file("b.txt", 2, "annual accounts");
    EXPECT_EQ(find({"annu", "rep"}), std::vector<std::string>{at("a.txt")});
    // One stem may hold a space and then has to match across both words.
    EXPECT_EQ(find({"annual report"}), std::vector<std::string>{at("a.txt")});
    EXPECT_TRUE(find({"annu", ""}).empty());
    EXPECT_TRUE(find({}).empty());
    EXPECT_TRUE(find({"annual"}, 0).empty());
}

// Each file holds the needle, so a file left out is left out for what its entry says or where it
// lies.
TEST_F(IndexedBackend, OnlyLiveOrdinaryReadableFilesBelowHome) {
    const int32_t kept = file("kept.txt", 1, "needle");
    (void)kept;
    const int32_t gone = file("gone.txt", 2, "needle");
    mirror.index.remove(gone);
    file(".hidden.txt", 3, "needle");  // noisy by the entry rules
    // A folder with a text file's name is not an answer itself, yet the file inside it is.
    const int32_t folder =
        test::add(mirror.index, {.name = "notes.txt", .in = mirror.folderId, .folder = true, .mtime = 4});
    std::filesystem::create_directories(home / "notes.txt");
    file("deeper.txt", 5, "needle", folder);
    file("photo.jpg", 6, "needle");
    writeFile(home / "target.log", "needle");
    std::filesystem::create_symlink(home / "target.log", home / "link.log");
    test::add(mirror.index, {.name = "link.log", .in = mirror.folderId, .link = true, .size = 6, .mtime = 7});
    // Outside the home folder, beside it.
    const int32_t outside = test::add(
        mirror.index,
        {.name = "other", .in = mirror.index.parent[static_cast<size_t>(mirror.folderId)], .folder = true, .mtime = 8});
    file("away.txt", 9, "needle", outside);
    // The sizes the index holds decide, at the reader's size limit and one byte above it.
    writeFile(home / "limit.txt", "needle");
    test::add(mirror.index,
              {.name = "limit.txt", .in = mirror.folderId, .size = ContentReader::sizeLimit, .mtime = 10});
    // Six bytes on disk, like the file before it; only the size in its entry puts it over the
    // limit.
    writeFile(home / "huge.txt", "needle");
    test::add(mirror.index,
              {.name = "huge.txt", .in = mirror.folderId, .size = ContentReader::sizeLimit + 1, .mtime = 11});
    EXPECT_EQ(find({"needle"}),
              (std::vector<std::string>{at("limit.txt"), at("notes.txt/deeper.txt"), at("kept.txt")}));
}

// Files without a match use up the bound too. With five, f9 to f5 are read and none matches; the
// sixth is f4, the newest with the needle.
TEST_F(IndexedBackend, ReadsOnlyTheNewestFilesWithinTheFileBound) {
    for (uint32_t i = 0; i < 10; ++i) file(test::numbered("f", i, ".txt"), i, i < 5 ? "needle" : "other");
    IndexedTextSearch::Bounds bounds;
    bounds.files = 5;  // the five newest hold no needle
    EXPECT_TRUE(find({"needle"}, 100, bounds).empty());
    bounds.files = 6;
    EXPECT_EQ(find({"needle"}, 100, bounds), std::vector<std::string>{at("f4.txt")});
}

TEST_F(IndexedBackend, OfFilesOfOneTimeTheEarlierEntriesAreRead) {
    // The later entries lie in a folder walked first.
    const int32_t folder = test::add(mirror.index, {.name = "sub", .in = mirror.folderId, .folder = true, .mtime = 1});
    std::filesystem::create_directories(home / "sub");
    file("b.txt", 50, "needle");
    file("a.txt", 50, "needle", folder);
    file("c.txt", 50, "needle");
    IndexedTextSearch::Bounds bounds;
    bounds.files = 2;
    // The entries were added as b, sub/a, c with the same time, so a bound of two leaves out c.
    EXPECT_EQ(find({"needle"}, 100, bounds), (std::vector<std::string>{at("b.txt"), at("sub/a.txt")}));
}

// The newest file has 1007 bytes and is passed over without ending the search. The next two have 6
// and 107, together 113, within the 200.
TEST_F(IndexedBackend, StopsAtTheByteBoundButTakesSmallerFilesThatFit) {
    file("big.txt", 3, "needle " + std::string(1000, 'x'));
    file("small.txt", 2, "needle");
    file("medium.txt", 1, "needle " + std::string(100, 'y'));
    IndexedTextSearch::Bounds bounds;
    bounds.bytes = 200;
    EXPECT_EQ(find({"needle"}, 100, bounds), (std::vector<std::string>{at("small.txt"), at("medium.txt")}));
}

TEST_F(IndexedBackend, StopsWhenTheTimeIsSpentOrOnCancel) {
    for (uint32_t i = 0; i < 10; ++i) file(test::numbered("f", i, ".txt"), 100 - i, "needle");
    IndexedTextSearch::Bounds bounds;
    // From a start at 1 s the time ends at 4 s. Files 0 to 2 are checked at 2, 3 and 4 s, and file
    // 3 at 5 s is too late, so the last moment still counts.
    bounds.time = seconds(3);
    test::TickingClock clock;  // start at 1 s; file k is checked at k + 2 s
    EXPECT_EQ(find({"needle"}, 100, bounds, clock).size(), 3u);
    int calls = 0;
    // The first four asks let the search go on and the fifth stops it. What was found by then is
    // still returned.
    EXPECT_EQ(find({"needle"}, 100, {}, systemClock(), StopToken([&] { return ++calls > 4; })).size(), 4u);
}

// The stalling document is the newer one and so is read first. It uses up the second, and the note
// behind it is not reached.
TEST_F(IndexedBackend, ADocumentStillBeingReadWhenTheTimeRunsOutCountsAsUnreadable) {
    file("stalling.docx", 20, test::stallingDocx());
    file("note.txt", 10, "needle");
    IndexedTextSearch::Bounds bounds;
    bounds.time = seconds(1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(find({"needle"}, 100, bounds).empty());
    // Measured in real time: the read has to be broken off midway, not just followed by a check of
    // the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(2));
}

// Built by hand because find() passes the fixture's own home. The index does hold a matching file,
// but not below the folder asked for.
TEST_F(IndexedBackend, AHomeFolderMissingFromTheIndexFindsNothing) {
    file("a.txt", 1, "needle");
    IndexedTextSearch backend(GuardedIndex(lock, mirror.index), (root / "nobody").string(), {});
    EXPECT_TRUE(backend.filesWithWordsStarting({"needle"}, 10, {}).empty());
}

}  // namespace
}  // namespace zarvo
