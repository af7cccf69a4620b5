/*
 * Checks how file contents are read and searched, mostly by writing documents to a temporary
 * folder and reading them back by path. The first tests ask about one file at a time: whether its
 * text holds a needle, what its opening words are, and whether its name marks it as readable. The
 * ContentSearch tests instead pass entry ids, so the index supplies the times and flags that
 * decide which files are opened and in what order. A search there can end at its file limit, its
 * time budget or a cancel, and the count of files read is checked along with the hits.
 */
#include "search/ContentReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "search/ContentAnswers.h"
#include "search/ContentFixtures.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using test::makeDocx;
using test::makeOdt;
using test::makePdf;
using test::TempDir;
using test::writeFile;

const std::string rtfDocument =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Times Hidden Font;}}{\\colortbl;\\red0\\green0\\blue0;}"
    "{\\*\\generator Writer 1.0;}{\\info{\\title Secret Title}}"
    "\\f0 Quarterly caf\\'e9 {\\b report}\\par Na\\u239?ve line\\tab end}";

// The name serves twice: its extension is part of what is tested, and the test's own name is made
// from it. The bytes are a std::string because zipped documents hold 0 bytes, which would end a C
// string early.
struct DocumentCase {
    const char* name;
    std::string bytes;
    const char* present;  // a needle the text holds
    const char* absent;  // one it does not
};

class DocumentKinds : public ::testing::TestWithParam<DocumentCase> {};

// Several absent needles do occur in the source document, as markup or in hidden groups, so
// finding one would mean that raw bytes were searched instead of the extracted text.
TEST_P(DocumentKinds, FindsTheTextOfEveryKind) {
    TempDir dir;
    const DocumentCase& c = GetParam();
    writeFile(dir / c.name, c.bytes);
    const std::string path = (dir / c.name).string();
    EXPECT_TRUE(ContentReader::contains(path, c.present)) << c.name;
    EXPECT_FALSE(ContentReader::contains(path, c.absent)) << c.name;
}

// Needles differ from the files in case or accents, so a match needs both sides folded. The bytes
// in latin1.csv are not valid UTF-8, yet a UTF-8 "münchen" must find them. "page total" stands on
// the second PDF page, which shows that contains reads past the first. photo.jpg is read as plain
// text here, although isReadableName turns such a name down and a search therefore passes it over.
INSTANTIATE_TEST_SUITE_P(
    ContentReader, DocumentKinds,
    ::testing::Values(
        DocumentCase{"plain.txt", "Minutes of the annual meeting\n", "ANNUAL MEETING", "budget"},
        DocumentCase{"utf8.md", "# Pr\xC3\xA9sentation du caf\xC3\xA9\n", "presentation du cafe", "thé"},
        DocumentCase{"latin1.csv", "name;city\nJos\xE9;M\xFCnchen\n", "münchen", "berlin"},
        DocumentCase{"REPORT.TXT", "upper-case extension", "extension", "missing"},
        DocumentCase{"scan.pdf", makePdf({"Invoice number 4711", "Second page total"}), "page total", "receipt"},
        DocumentCase{"accents.pdf", makePdf({"Mon r\\351sum\\351 complet"}), "resume", "curriculum"},
        DocumentCase{"letter.docx", makeDocx({"Dear Alice,", "the contract is signed."}), "contract is signed",
                     "w:document"},
        DocumentCase{"notes.odt", makeOdt({"Shopping list", "milk &amp; bread"}), "milk & bread", "office:body"},
        DocumentCase{"memo.rtf", rtfDocument, "café report", "Hidden Font"},
        DocumentCase{"memo2.rtf", rtfDocument, "naïve line\tend", "Secret Title"},
        DocumentCase{"photo.jpg", "not really a picture, read as text", "read as text", "jpeg"}),
    [](const auto& caseInfo) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, and the
        // names must differ within the suite: "plain.txt" becomes "plain_txt".
        std::string name = caseInfo.param.name;
        // The cast matters because std::isalnum is undefined for a negative char.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(ContentReader, IgnoresCaseAndAccentsBothWays) {
    TempDir dir;
    writeFile(dir / "cv.txt", "My R\xC3\xA9sum\xC3\xA9 for 2024");
    writeFile(dir / "plain.txt", "Resume writing tips");
    EXPECT_TRUE(ContentReader::contains((dir / "cv.txt").string(), "resume"));
    EXPECT_TRUE(ContentReader::contains((dir / "plain.txt").string(), "r\xC3\xA9sum\xC3\xA9"));
    // An empty needle is found nowhere, whereas std::string::find would report it at offset 0.
    EXPECT_FALSE(ContentReader::contains((dir / "plain.txt").string(), ""));
}

TEST(ContentReader, ReadsUpToTheSizeLimitAndNotOneByteMore) {
    TempDir dir;
    // The limit is inclusive: a file of exactly sizeLimit bytes is read, and one more byte makes
    // it unreadable as a whole, not cut short.
    for (const int64_t size : {ContentReader::sizeLimit, ContentReader::sizeLimit + 1}) {
        const auto path = dir / test::numbered("big", static_cast<uint64_t>(size), ".log");
        writeFile(path, "needle at the start");
        // Growing the file with truncate fills it with 0 bytes without writing them out. The
        // needle stays at the start in both files, so only the size can change the answer.
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
        EXPECT_EQ(ContentReader::contains(path.string(), "needle"), size == ContentReader::sizeLimit) << size;
        EXPECT_EQ(ContentReader::opening(path.string(), 2).has_value(), size == ContentReader::sizeLimit) << size;
    }
}

// Opening a FIFO that has no writer blocks, and /dev/zero never ends, so a reader that skipped the
// check of the file's kind would hang here rather than fail an expectation.
TEST(ContentReader, NeverBlocksOnWhatIsNotAPlainFile) {
    TempDir dir;
    const auto fifo = dir / "notes.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = dir / "x.log";
    // The link has a readable extension and leads to a device, so what counts is the kind of its
    // target, not that of the link or its name.
    std::filesystem::create_symlink("/dev/zero", zero);
    std::filesystem::create_directory(dir / "folder.txt");
    for (const auto& path : {fifo, zero, dir / "folder.txt", dir / "missing.txt"}) {
        EXPECT_FALSE(ContentReader::contains(path.string(), "x")) << path;
        EXPECT_FALSE(ContentReader::opening(path.string(), 5)) << path;
        EXPECT_FALSE(ContentReader::text(path.string())) << path;
    }
}

TEST(ContentReader, DamagedDocumentsReadAsUnreadable) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"broken.pdf", "%PDF-1.4 nothing else"},
        {"broken.docx", "PK\x03\x04 truncated"},
        {"notzip.odt", "plain words in an odt"},
        {"broken.rtf", "{\\rtf1 " + std::string(300, '{') + "deep" + std::string(300, '}') + "}"},
        {"empty.pdf", ""},
    };
    // broken.rtf does hold "deep" in its raw bytes, and notzip.odt is plain words, so these
    // answers also show that a failed parse does not fall back to reading the bytes as text.
    for (const auto& [name, bytes] : damaged) {
        writeFile(dir / name, bytes);
        EXPECT_FALSE(ContentReader::contains((dir / name).string(), "deep")) << name;
        EXPECT_FALSE(ContentReader::opening((dir / name).string(), 5)) << name;
    }
}

// However long a document keeps its reader busy, the reading stops at the time limit and the
// document reads as unreadable; the next documents are read as ever.
TEST(ContentReader, ADocumentThatKeepsItsReaderBusyIsStoppedAtTheTimeLimit) {
    TempDir dir;
    writeFile(dir / "stalling.docx", test::stallingDocx());
    writeFile(dir / "letter.docx", makeDocx({"Dear Bob"}));
    writeFile(dir / "three.pdf", makePdf({"first page"}));
    const auto started = std::chrono::steady_clock::now();
    // The limit is one second and the bound below is two, which leaves a second for starting and
    // stopping the work on a slow machine.
    EXPECT_FALSE(ContentReader::text((dir / "stalling.docx").string(), seconds(1)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(2));
    // The longer limit is only a ceiling for these small documents. A docx and a PDF are both
    // tried, since a stopped read must leave neither kind unusable.
    EXPECT_TRUE(ContentReader::contains((dir / "letter.docx").string(), "dear bob", seconds(10)));
    EXPECT_TRUE(ContentReader::contains((dir / "three.pdf").string(), "first page", seconds(10)));
}

// Among the rich kinds the contents choose the parser, not the extension: RTF saved as .doc and a
// docx named .odt are both read.
TEST(ContentReader, RichExtensionsAreReadByWhatTheFileHolds) {
    TempDir dir;
    writeFile(dir / "saved-as.doc", rtfDocument);
    writeFile(dir / "really-docx.odt", makeDocx({"odt by name, docx inside"}));
    EXPECT_TRUE(ContentReader::contains((dir / "saved-as.doc").string(), "café report"));
    EXPECT_TRUE(ContentReader::contains((dir / "really-docx.odt").string(), "docx inside"));
}

TEST(ContentReaderOpening, GivesTheFirstWords) {
    TempDir dir;
    writeFile(dir / "ten.txt", "one two  three\nfour\tfive six seven eight nine ten\n");
    writeFile(dir / "empty.txt", "");
    writeFile(dir / "blank.md", " \n\t ");
    writeFile(dir / "three.pdf", makePdf({"first page", "second page", "third page"}));
    writeFile(dir / "letter.docx", makeDocx({"Dear Bob,", "see you"}));
    writeFile(dir / "picture.png", "words in a picture");

    // Asking for more words than there are gives what is there, with each run of spaces, tabs and
    // line breaks turned into one space.
    EXPECT_EQ(ContentReader::opening((dir / "ten.txt").string(), 22),
              "one two three four five six seven eight nine ten");
    EXPECT_EQ(ContentReader::opening((dir / "ten.txt").string(), 3), "one two three");
    // Zero words, an empty file and a file of nothing but white space all give nullopt, so a
    // caller never has to handle an empty string in these cases.
    EXPECT_EQ(ContentReader::opening((dir / "ten.txt").string(), 0), std::nullopt);
    EXPECT_EQ(ContentReader::opening((dir / "empty.txt").string(), 22), std::nullopt);
    EXPECT_EQ(ContentReader::opening((dir / "blank.md").string(), 22), std::nullopt);
    // Only the first two pages are used: the third is left out although 22 words leave room for
    // it.
    EXPECT_EQ(ContentReader::opening((dir / "three.pdf").string(), 22), "first page second page");
    EXPECT_EQ(ContentReader::opening((dir / "letter.docx").string(), 22), "Dear Bob, see you");
    // The file does hold words, but opening refuses a picture's extension, while contains reads
    // one as text.
    EXPECT_EQ(ContentReader::opening((dir / "picture.png").string(), 22), std::nullopt);
}

TEST(ContentReaderOpening, ACharacterCutAtTheReadLimitKeepsTheTextUtf8) {
    TempDir dir;
    // 3,999 bytes of ASCII and then "é": its second byte lies beyond the 4,000 bytes read.
    std::string text = std::string(3998, 'a') + " \xC3\xA9t\xC3\xA9";
    writeFile(dir / "cut.txt", text);
    const auto words = ContentReader::opening((dir / "cut.txt").string(), 2);
    ASSERT_TRUE(words);
    // The first byte of "é" is the 4,000th and its second is never read. Kept alone it would form
    // a second word of broken UTF-8, so it is dropped, and one word comes back though two were
    // asked for.
    EXPECT_EQ(*words, std::string(3998, 'a'));
}

TEST(ContentReader, ExtensionsAreTakenFromTheLastComponent) {
    // The result is lower-cased and has no dot. A leading dot starts a hidden name, not an
    // extension, a dot in a parent folder does not count, and a slash at the end is ignored, so
    // "folder.app/" gives "app".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/a/b/REPORT.TXT", "txt"}, {"archive.tar.gz", "gz"}, {".bashrc", ""}, {"/x.d/name", ""},
        {"trailing.", ""},          {"folder.app/", "app"},   {"noext", ""},
    };
    for (const auto& [name, ext] : cases) EXPECT_EQ(ContentReader::extensionOf(name), ext) << name;
}

TEST(ContentReader, ANameIsReadableAsItsRepairedExtensionIs) {
    // The names with stray bytes are the hard ones. In "\xE2.txt" the lead byte of a three-byte
    // character must not swallow the dot after it, and a damaged byte inside the extension makes
    // it unknown. "notes.markdowns" shows that an extension has to match in full.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"REPORT.TXT", true},
        {"notes.markdown", true},
        {"notes.markdowns", false},
        {"scan.Pdf", true},
        {"letter.docx", true},
        {"archive.tar.gz", false},
        {".txt", false},
        {"trailing.", false},
        {"noext", false},
        {"caf\xE9.txt", true},
        {"name.\xE9txt", false},
        {"\xE2.txt", true},
        {"caf\xC3.\xA9md", false},
        {"photo.jpg", false},
        {"a.b.c.h", true},
        {"x.MD", true},
    };
    for (const auto& [name, readable] : cases) {
        EXPECT_EQ(ContentReader::isReadableName(name), readable) << name;
        // The direct answer must equal the longer route of repairing the name, taking its
        // extension and looking that up. A change to one of them has to be carried over to the
        // other.
        EXPECT_EQ(ContentReader::isReadableName(name),
                  ContentReader::isReadableExtension(ContentReader::extensionOf(repairedUtf8(name))))
            << name;
    }
}

// Keeps a folder on disk and an index of it together, so that a search by id can find the real
// file. The mirror is built from dir's path and must therefore be declared after dir.
class ContentSearch : public ::testing::Test {
protected:
    TempDir dir;
    test::MirrorIndex mirror{dir.path()};
    ReadWriteLock lock;

    // The time goes into the index as given, so a test sets the order of reading by its numbers
    // and not by when the files were written.
    int32_t file(const std::string& name, uint32_t mtime, const std::string& content) {
        writeFile(dir / name, content);
        return mirror.add(name, mtime);
    }
    // Passes no ContentAnswers, so each call through this helper reads the files afresh. The
    // budget is in seconds.
    ContentReader::SearchResult search(const std::string& text, const std::vector<int32_t>& candidates, int limit,
                                       double budget = 8.0, const StopToken& cancelled = {},
                                       const Clock& clock = systemClock()) {
        return ContentReader::search(text, candidates, GuardedIndex(lock, mirror.index), limit, budget, cancelled,
                                     clock);
    }
};

TEST_F(ContentSearch, ReadsTheNewestReadableFilesFirstWithinTheLimit) {
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < 10; ++i) ids.push_back(file(test::numbered("f", i, ".txt"), 1000 + i, "the word"));
    // The five newest are read, newest first; the older five never.
    const auto result = search("word", ids, 5);
    EXPECT_EQ(result.read, 5);
    EXPECT_EQ(result.hits, (std::vector<int32_t>{ids[9], ids[8], ids[7], ids[6], ids[5]}));
}

TEST_F(ContentSearch, EqualTimesKeepCandidateOrder) {
    const int32_t a = file("a.txt", 500, "word");
    const int32_t b = file("b.txt", 500, "word");
    const int32_t c = file("c.txt", 900, "word");
    const int32_t d = file("d.txt", 500, "word");
    // The newest file comes first, then b before a, because b was named first among the candidates
    // although a has the lower id.
    EXPECT_EQ(search("word", {b, a, c}, 10).hits, (std::vector<int32_t>{c, b, a}));
    // At the limit too: of the files as old as the last one read, the first candidates are read.
    EXPECT_EQ(search("word", {d, b, c, a}, 3).hits, (std::vector<int32_t>{c, d, b}));
    EXPECT_EQ(search("word", {a, c, d, b}, 2).hits, (std::vector<int32_t>{c, a}));
}

TEST_F(ContentSearch, SkipsFoldersDeletedNoisyUnreadableAndUnknownIds) {
    const int32_t plain = file("keep.txt", 10, "word");
    const int32_t upper = file("SHOUT.TXT", 15, "word");  // extensions compare lower-cased
    const int32_t picture = file("photo.jpg", 20, "word");
    const int32_t folder = mirror.add("folder.txt", 30, true);
    const int32_t deleted = file("gone.txt", 40, "word");
    // The file itself stays on disk, so only its removal from the index can keep it out of the
    // hits.
    mirror.index.remove(deleted);
    const int32_t noisy = file("noisy.txt", 50, "word");
    mirror.index.flags[static_cast<size_t>(noisy)] |= EntryFlag::noisy;
    // The last two ids lie outside the index and must be passed over without a lookup. The limit
    // of 100 cuts nothing off.
    const auto result = search("word", {plain, upper, picture, folder, deleted, noisy, -1, 99999}, 100);
    EXPECT_EQ(result.hits, (std::vector<int32_t>{upper, plain}));
    // Entries passed over do not count as read, so they use up none of the limit.
    EXPECT_EQ(result.read, 2);
}

TEST_F(ContentSearch, WhatARequestReadForATextIsNotReadAgain) {
    const int32_t letter = file("letter.txt", 10, "stamp duty");
    const int32_t note = file("note.txt", 5, "nothing");
    ContentAnswers answers;
    const auto first = ContentReader::search("stamp", {letter, note}, GuardedIndex(lock, mirror.index), 10, 8.0, {},
                                             systemClock(), &answers);
    EXPECT_EQ(first.hits, std::vector<int32_t>{letter});
    // The contents are swapped on disk while the remembered answers stay: the letter is still a
    // hit and the note still a miss, so misses are remembered too.
    writeFile(dir / "letter.txt", "nothing");
    writeFile(dir / "note.txt", "stamp");
    const auto again = ContentReader::search("stamp", {letter, note}, GuardedIndex(lock, mirror.index), 10, 8.0, {},
                                             systemClock(), &answers);
    EXPECT_EQ(again.hits, std::vector<int32_t>{letter});
    // Remembered answers count as read, which gives a repeated search the same count as the first.
    EXPECT_EQ(again.read, 2);
    // Another text, or another request, reads the files as they are now.
    const auto other = ContentReader::search("nothing", {letter, note}, GuardedIndex(lock, mirror.index), 10, 8.0, {},
                                             systemClock(), &answers);
    EXPECT_EQ(other.hits, std::vector<int32_t>{letter});
    EXPECT_EQ(search("stamp", {letter, note}, 10).hits, std::vector<int32_t>{note});
}

// The missing file is the newer one, so it is tried first, fails and still takes its place in the
// count without ending the search.
TEST_F(ContentSearch, UnreadableFilesStillCountAsRead) {
    const int32_t missing = mirror.add("vanished.txt", 10);
    const int32_t present = file("here.md", 5, "word");
    const auto result = search("word", {missing, present}, 10);
    EXPECT_EQ(result.read, 2);
    EXPECT_EQ(result.hits, std::vector<int32_t>{present});
}

TEST_F(ContentSearch, StopsWhenTheBudgetIsSpent) {
    std::vector<int32_t> ids;
    // Times fall as i rises, so the files are read in the order of ids, and every second one, from
    // the first on, holds the word.
    for (uint32_t i = 0; i < 200; ++i)
        ids.push_back(file(test::numbered("f", i, ".txt"), 5000 - i, i % 2 ? "x" : "word"));
    test::TickingClock clock;  // start at 1 s, then file k is checked at k + 2 s
    // The limit of 4000 is out of reach, so only the budget can stop this. File 119 is checked at
    // 121 s, 120 s after the start, and is still read; file 120 is checked after 121 s and is not.
    // Of files 0 to 119, the 60 even ones are hits.
    const auto result = search("word", ids, 4000, 120.0, {}, clock);
    EXPECT_EQ(result.read, 120);
    EXPECT_EQ(result.hits.size(), 60u);
    EXPECT_EQ(result.hits.front(), ids[0]);
}

TEST_F(ContentSearch, ADocumentStillBeingReadWhenTheBudgetRunsOutReadsAsUnreadable) {
    const int32_t stalling = file("stalling.docx", 20, test::stallingDocx());
    const int32_t note = file("note.txt", 10, "word");
    const auto started = std::chrono::steady_clock::now();
    const auto result = search("word", {stalling, note}, 10, 1.0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(2));
    // The stalling document is newer, so it is read first and uses up the whole second. The note
    // is never opened, although it holds the word.
    EXPECT_EQ(result.read, 1);
    EXPECT_TRUE(result.hits.empty());
}

TEST_F(ContentSearch, CancelStopsBeforeTheNextFile) {
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < 5; ++i) ids.push_back(file(test::numbered("f", i, ".txt"), 100 - i, "word"));
    int calls = 0;
    // The token answers false twice and true the third time. Two files read therefore means that
    // it is asked once before each file; asking more often would lower the count.
    const auto result = search("word", ids, 10, 8.0, StopToken([&] { return ++calls > 2; }));
    EXPECT_EQ(result.read, 2);
    EXPECT_EQ(result.hits, (std::vector<int32_t>{ids[0], ids[1]}));
}

}  // namespace
}  // namespace zarvo
