/*
 * Tests how files that mention a query's words are found, ranked and described next to the name
 * matches. The first tests take the pure steps one at a time: choosing words, stemming, scoring
 * names, ranking kinds, wording the hint and merging ids. ContentMatchesTest then runs compute on
 * a built index with a fake text search that records its requests, ContentFind adds the delay, the
 * queues and cancellation of find, and ContentOnDisk uses the program's own text search on real
 * files. An installed ScopedTextSearch decides which search compute asks.
 */
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "platform/AtomicCounter.h"
#include "plansearch/ContentMatches.h"
#include "search/ContentFixtures.h"
#include "search/SearchQuery.h"
#include "support/FakeTextSearch.h"
#include "support/IndexBuilder.h"
#include "support/PinnedLocale.h"
#include "support/StandaloneModel.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using test::FakeTextSearch;
using test::ScopedTextSearch;

SearchQuery typed(std::string_view text) { return SearchQuery(text, true); }

TEST(ContentWords, KeepTheWordsWorthLookingForInText) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
        // True only when the searched words are the whole query. It turns false when a word was
        // dropped, and also when there is nothing to search for.
        bool complete;
    } cases[] = {
        {"stamp duty", {"stamp", "duty"}, true},
        {"Stamp DUTY", {"stamp", "duty"}, true},
        {"ab invoice", {"ab", "invoice"}, true},
        // Rule, period, month and year words are dropped, and the words no longer complete.
        {"stamp duty pdf", {"stamp", "duty"}, false},
        {"stamp duty march 2024", {"stamp", "duty"}, false},
        {"stamp duty last fortnight", {"stamp", "duty"}, false},
        {"the invoice from my downloads", {"invoice"}, false},
        // At most six words are searched.
        {"alpha bravo charlie delta echo foxtrot", {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"}, true},
        {"alpha bravo charlie delta echo foxtrot golf",
         {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"},
         false},
        // Nothing of more than two characters, or nothing but rule words: no content search.
        {"ab cd", {}, false},
        {"the pdf from last week", {}, false},
        {"photos in documents", {}, false},
        {"invoices since summer", {"invoices"}, false},
        // Queries that are not plain words, or that already search inside files or ask for folders.
        {"content:stamp duty", {}, false},
        {"folder: stamp", {}, false},
        {"stamp*", {}, false},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        // A short word is kept beside a longer one, as in "ab invoice", but cannot carry a search
        // alone: "ab cd" gives no words at all.
        const ContentMatches::Words words = ContentMatches::words(typed(c.text));
        EXPECT_EQ(words.words, c.words) << c.text;
        EXPECT_EQ(words.complete, c.complete) << c.text;
    }
}

TEST(ContentWords, StemDropsPluralEndings) {
    // A stem only has to be a common beginning, not a word: "stor" starts both story and stories.
    // Short words lose less, so ties gives "tie" and axes gives "axe", while boxes gives "box".
    // Words such as glass, bus, status and its keep their s, and an empty word stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"stories", "stor"},    {"boxes", "box"},   {"glass", "glass"},   {"bus", "bus"},  {"reports", "report"},
        {"churches", "church"}, {"wishes", "wish"}, {"status", "status"}, {"cats", "cat"}, {"ties", "tie"},
        {"axes", "axe"},        {"its", "its"},     {"s", "s"},           {"", ""},        {"caf\u00E9s", "caf\u00E9"},
        {"duty", "duty"},
    };
    for (const auto& [word, stem] : cases) EXPECT_EQ(ContentMatches::stem(word), stem) << word;
}

TEST(ContentWords, NameScoreCountsTheWordsThatStartOrStandInsideANameWord) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        // The number of searched words found in the name, each counted once however often it
        // occurs.
        int score;
    } cases[] = {
        {"Stamp Duty Return.pdf", {"stamp", "duty"}, 2},
        {"stamped-form.txt", {"stamp", "duty"}, 1},
        {"restamp.txt", {"stamp"}, 1},  // 5 characters may stand inside a word
        {"rebox.txt", {"boxes"}, 0},  // "box" must start one
        {"Q3_reports_FINAL.PDF", {"reports"}, 1},
        {"R\u00E9union notes.txt", {"reunion"}, 1},
        {"stories2024.md", {"stories"}, 1},
        {"duty.", {"duty", "stamp", "tax"}, 1},
        {"", {"stamp"}, 0},
    };
    // Words are compared by their stems and without regard to case or accents: reports is looked
    // for as "report", and reunion finds the accented name. A word may also be followed directly
    // by digits, as in stories2024.
    for (const Case& c : cases) EXPECT_EQ(ContentMatches::nameScore(c.name, c.words), c.score) << c.name;
}

TEST(ContentWords, KindRankPutsDocumentsFirstAndCodeLast) {
    // Three ranks: 0 for documents and mail, 2 for code, logs and names without a usable extension
    // such as Makefile or .bashrc, and 1 for the rest, including photos, plain text and archives.
    // The extension's case does not matter.
    const std::pair<const char*, int> cases[] = {
        {"letter.docx", 0}, {"Scan.PDF", 0},  {"mail.eml", 0}, {"photo.jpg", 1}, {"notes.txt", 1},
        {"main.cpp", 2},    {"build.log", 2}, {"Makefile", 2}, {".bashrc", 2},   {"archive.tar.gz", 1},
    };
    for (const auto& [name, rank] : cases) EXPECT_EQ(ContentMatches::kindRank(name), rank) << name;
}

TEST(ContentHint, ReadsAsThePartsSay) {
    // The thousands separator in the expected hints depends on the locale.
    test::PinnedLocale locale("en_US");
    const auto found = [](bool ahead, size_t exact, size_t added, size_t results, std::optional<std::string> period) {
        ContentMatches::Found f;
        f.ahead = ahead;
        f.exact = exact;
        f.added = added;
        // The hint needs only how many results there are, so the same id can fill the whole list.
        f.results.assign(results, 1);
        f.period = std::move(period);
        return f;
    };
    const std::vector<std::string> words{"stamp", "duty"};
    struct Case {
        ContentMatches::Found found;
        std::optional<std::string> previous;
        // The words about similar names appear only when there are results beyond the exact and
        // the mentioning ones: 5 is more than 1 + 3, but 1236 is just 2 + 1234. An earlier hint is
        // used only when the mentioning files are not placed ahead. A count of mentioning files is
        // written with separators, a count of exact matches without, as in 12345.
        std::string hint;
    } cases[] = {
        {found(true, 1, 3, 5, {}),
         {},
         "1 exact name match \u00B7 3 files mention \u201Cstamp duty\u201D, ranked with similar names"},
        {found(true, 0, 1, 1, {}), "ignored", "No exact name match \u00B7 1 file mentions \u201Cstamp duty\u201D"},
        {found(true, 2, 1234, 1236, "from March 2024"),
         {},
         "2 exact name matches \u00B7 1,234 files mention \u201Cstamp duty\u201D \u00B7 from March 2024"},
        {found(true, 12345, 2, 12348, {}),
         {},
         "12345 exact name matches \u00B7 2 files mention \u201Cstamp duty\u201D, ranked with similar names"},
        {found(false, 0, 1, 9, {}), {}, "1 more file mentions \u201Cstamp duty\u201D"},
        {found(false, 0, 2000, 9, {}), "3 names", "3 names \u00B7 2,000 more files mention \u201Cstamp duty\u201D"},
    };
    for (const Case& c : cases) EXPECT_EQ(ContentMatches::hint(c.found, words, c.previous), c.hint);
}

TEST(ContentFound, MergedFoldsTheMentioningFilesIntoTheShownIds) {
    ContentMatches::Found found;
    found.exactIds = {1, 2, 9};  // 9 is not shown
    found.extra = {7, 5};
    const std::vector<int32_t> shown{3, 2, 5, 4, 1};
    found.ahead = true;
    // The exact ids come first in the order they are shown, 2 then 1, followed by the mentioning
    // files 7 and 5. Then come the other shown ids without 5, which has already been placed. Id 9
    // is exact but not shown, so it does not appear.
    EXPECT_EQ(found.merged(shown), (std::vector<int32_t>{2, 1, 7, 5, 3, 4}));
    found.ahead = false;
    EXPECT_EQ(found.merged(shown), (std::vector<int32_t>{3, 4, 7, 5}));
    EXPECT_EQ(found.merged({}), (std::vector<int32_t>{7, 5}));
}

// A base ahead of the model, so that the variables are set before its threads start and set back
// after they stop.
struct PinnedZoneAndRegion {
    // The limits of a month depend on the zone; a fixed one keeps the period of March 2024 the
    // same on every machine.
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv region{"TOVRICK_REGION", "US"};
};

// A home folder under /home on a model of the test's own; paths are what the fake text search
// answers.
class ContentMatchesTest : public ::testing::Test, private PinnedZoneAndRegion, protected test::StandaloneModel {
protected:
    static constexpr uint32_t kMarch2024 = 1'710'000'000;  // 2024-03-09
    // Keyed by the path below the home folder, without a trailing slash; the empty key is the home
    // folder itself.
    std::map<std::string, int32_t> ids;
    test::IndexBuilder files;
    int32_t homeId = 0;

    ContentMatchesTest() {
        homeId = files.folderAt("home/ann");
        ids[""] = homeId;
        // A folder has to come before what it holds, because add looks its parent up. The times
        // lie apart so that newest first gives one definite order, and those starting with 1.6
        // billion fall in September 2020, well outside March 2024.
        const std::pair<const char*, uint32_t> entries[] = {
            {"Documents/", 0},
            {"Documents/stamp duty notes.txt", kMarch2024},
            {"Documents/stamp receipt.pdf", kMarch2024 + 100},
            {"Documents/letter.docx", kMarch2024 + 200},
            {"Documents/build.log", kMarch2024 + 300},
            {"Documents/stamp.py", kMarch2024 + 400},
            {"Documents/duty roster.xlsx", kMarch2024 + 500},
            {"Documents/old letter.odt", 1'600'000'000},
            {"Documents/deed march-2024.odt", 1'600'000'100},
            {"Documents/deed march-20245.odt", 1'600'000'200},
            {"Documents/stamp folder/", kMarch2024},
            {"Pictures/", 0},
            {"Pictures/holiday.jpg", kMarch2024 + 600},
            {".cache/", 0},
            {".cache/stamp.txt", kMarch2024 + 700},
        };
        for (const auto& [path, mtime] : entries) add(path, mtime);
    }

    int32_t add(const std::string& path, uint32_t mtime) {
        // A trailing slash marks a folder and is cut off before the path is split.
        // "Documents/letter.docx" then gives the parent "Documents" and the name "letter.docx"; a
        // path without a slash goes straight into the home folder.
        const bool folder = path.ends_with('/');
        const std::string trimmed = folder ? path.substr(0, path.size() - 1) : path;
        const size_t slash = trimmed.rfind('/');
        // Throws when the parent has not been added yet, rather than placing the entry somewhere
        // else.
        const int32_t parent = slash == std::string::npos ? homeId : ids.at(trimmed.substr(0, slash));
        const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
        ids[trimmed] =
            files.add({.name = name, .in = parent, .folder = folder, .size = folder ? 0 : 100, .mtime = mtime});
        // The index is installed again after every entry, so a test can add files later and the
        // next compute sees them.
        files.installIn(model);
        return ids[trimmed];
    }
    int32_t id(const std::string& path) const { return ids.at(path); }
    std::string at(const std::string& path) const { return "/home/ann/" + path; }
    std::vector<std::string> paths(const std::vector<int32_t>& found) const {
        std::vector<std::string> out;
        for (const int32_t each : found) {
            // An id that was never added shows up as "?" in a failed comparison.
            std::string name = "?";
            for (const auto& [path, known] : ids) {
                if (known == each) name = path;
            }
            out.push_back(name);
        }
        return out;
    }
    // The default token never goes stale, so a test passes one only when it is about cancellation.
    std::optional<ContentMatches::Found> compute(std::string_view text, const std::vector<int32_t>& shown,
                                                 size_t limit = 100, const StopToken& cancelled = {}) {
        return ContentMatches::compute(typed(text), shown, model.reader(), limit, cancelled);
    }
};

TEST_F(ContentMatchesTest, RanksMentioningFilesByNameScoreKindAndThenShownResultsFirst) {
    // The order here matches neither the newest-first nor the ranked order expected below, so both
    // must come from compute. The last three paths are there to be refused.
    FakeTextSearch fake({at("Documents/stamp receipt.pdf"), at("Documents/letter.docx"), at("Documents/build.log"),
                         at("Documents/stamp.py"), at("Documents/stamp duty notes.txt"), at("Documents/stamp folder"),
                         "/elsewhere/stamp duty.txt", at(".cache/stamp.txt")});
    ScopedTextSearch installed(&fake);
    const std::vector<int32_t> shown{id("Documents/stamp duty notes.txt"), id("Documents/duty roster.xlsx"),
                                     id("Pictures/holiday.jpg")};
    const auto found = compute("stamp duty", shown);
    ASSERT_TRUE(found);
    // The exact match first; a mentioning document holding a word (5); the shown result holding one
    // before the mentioning code file holding one (2 each); a mentioning document holding none (1);
    // the shown result holding none before the mentioning code file holding none (0 each).
    EXPECT_EQ(paths(found->results),
              (std::vector<std::string>{"Documents/stamp duty notes.txt", "Documents/stamp receipt.pdf",
                                        "Documents/duty roster.xlsx", "Documents/stamp.py", "Documents/letter.docx",
                                        "Pictures/holiday.jpg", "Documents/build.log"}));
    // Newest first; the folder, the path outside the index, the hidden file and the exact match
    // are not added.
    EXPECT_EQ(paths(found->extra), (std::vector<std::string>{"Documents/stamp.py", "Documents/build.log",
                                                             "Documents/letter.docx", "Documents/stamp receipt.pdf"}));
    // Seven results are more than this and the one exact match together, since two shown files do
    // not mention the words. That is why the hint checked below speaks of similar names.
    EXPECT_EQ(found->added, 4u);
    EXPECT_EQ(found->exact, 1u);
    EXPECT_TRUE(found->ahead);
    EXPECT_EQ(found->exactIds, (std::unordered_set<int32_t>{id("Documents/stamp duty notes.txt")}));
    EXPECT_FALSE(found->period);
    EXPECT_EQ(ContentMatches::hint(*found, {"stamp", "duty"}, std::nullopt),
              "1 exact name match \u00B7 4 files mention \u201Cstamp duty\u201D, ranked with similar names");
    // The text search is asked once, for the stems, at most 1,000 files.
    ASSERT_EQ(fake.requests().size(), 1u);
    // Both stems go into a single request, not one request for each word.
    EXPECT_EQ(fake.requests()[0].stems, (std::vector<std::string>{"stamp", "duty"}));
    // This is the cap on what the text search may return, separate from the limit of 100 passed to
    // compute, which applies to the files that are added.
    EXPECT_EQ(fake.requests()[0].limit, 1000u);
    // merged() of the same shown ids puts the mentioning files right after the exact match.
    EXPECT_EQ(paths(found->merged(shown)),
              (std::vector<std::string>{"Documents/stamp duty notes.txt", "Documents/stamp.py", "Documents/build.log",
                                        "Documents/letter.docx", "Documents/stamp receipt.pdf",
                                        "Documents/duty roster.xlsx", "Pictures/holiday.jpg"}));
}

TEST_F(ContentMatchesTest, TheLimitKeepsTheNewestMentioningFiles) {
    // The oldest of the three is answered first, so a limit applied before sorting would keep the
    // wrong file. Sorted by time, the receipt is last and is the one left out.
    FakeTextSearch fake({at("Documents/stamp receipt.pdf"), at("Documents/letter.docx"), at("Documents/stamp.py")});
    ScopedTextSearch installed(&fake);
    const auto found = compute("stamp duty", {}, 2);
    ASSERT_TRUE(found);
    EXPECT_EQ(paths(found->extra), (std::vector<std::string>{"Documents/stamp.py", "Documents/letter.docx"}));
}

TEST_F(ContentMatchesTest, WordsLeftOutAreReadAsADescriptionForKindsAndPeriods) {
    FakeTextSearch fake({at("Documents/stamp receipt.pdf"), at("Documents/letter.docx"), at("Documents/old letter.odt"),
                         at("Documents/deed march-2024.odt"), at("Documents/deed march-20245.odt")});
    ScopedTextSearch installed(&fake);
    struct Case {
        // Words left out of the text search still narrow the result: pdf keeps only that kind, and
        // "march 2024" sets a period that is also reported.
        const char* text;
        std::vector<std::string> extra;
        std::optional<std::string> period;
    } cases[] = {
        {"stamp duty",
         {"Documents/letter.docx", "Documents/stamp receipt.pdf", "Documents/deed march-20245.odt",
          "Documents/deed march-2024.odt", "Documents/old letter.odt"},
         std::nullopt},
        {"stamp duty pdf", {"Documents/stamp receipt.pdf"}, std::nullopt},
        // Outside March 2024, a file still counts when a date word stands in its name as a word.
        {"stamp duty march 2024",
         {"Documents/letter.docx", "Documents/stamp receipt.pdf", "Documents/deed march-2024.odt"},
         "from March 2024"},
    };
    for (const Case& c : cases) {
        const auto found = compute(c.text, {});
        ASSERT_TRUE(found) << c.text;
        // In the last case both deeds date from 2020. The one with march-2024 in its name stays,
        // the one with march-20245 does not, because the year runs on into another digit.
        EXPECT_EQ(paths(found->extra), c.extra) << c.text;
        EXPECT_EQ(found->period, c.period) << c.text;
    }
    // The month and the year are not passed on to the text search, even in the query that is
    // filtered by them.
    EXPECT_EQ(fake.requests().back().stems, (std::vector<std::string>{"stamp", "duty"}));
}

TEST_F(ContentMatchesTest, MoreThanNineExactNameMatchesSearchNoText) {
    FakeTextSearch fake({at("Documents/letter.docx")});
    ScopedTextSearch installed(&fake);
    // With nine exact matches the text is still searched. The tenth, added below, stops compute
    // before it asks, so the number of requests stays at one.
    for (int i = 0; i < 9; ++i) add(test::numbered("Documents/zebra ", static_cast<uint64_t>(i), ".txt"), kMarch2024);
    EXPECT_TRUE(compute("zebra", {}));
    EXPECT_EQ(fake.requests().size(), 1u);
    add("Documents/zebra 9.txt", kMarch2024);
    EXPECT_FALSE(compute("zebra", {}));
    EXPECT_EQ(fake.requests().size(), 1u);
}

// A caller that has just found the exact name matches hands them in: the answer is the one the
// search for them gives, and more than nine of them search no text.
TEST_F(ContentMatchesTest, ExactMatchesHandedInAnswerAsTheSearchForThemDoes) {
    FakeTextSearch fake(
        {at("Documents/stamp receipt.pdf"), at("Documents/letter.docx"), at("Documents/stamp duty notes.txt")});
    ScopedTextSearch installed(&fake);
    const std::vector<int32_t> shown{id("Documents/stamp duty notes.txt"), id("Documents/duty roster.xlsx")};
    const auto searched = compute("stamp duty", shown);
    const std::vector<int32_t> exact{id("Documents/stamp duty notes.txt")};
    const StopToken never;
    const auto handedIn = ContentMatches::compute(typed("stamp duty"), shown, model.reader(), 100, never, &exact);
    // Both answers are read below, so the test has to stop here if either is missing.
    ASSERT_TRUE(searched && handedIn);
    EXPECT_EQ(handedIn->results, searched->results);
    EXPECT_EQ(handedIn->extra, searched->extra);
    EXPECT_EQ(handedIn->exactIds, searched->exactIds);
    EXPECT_EQ(handedIn->exact, 1u);

    std::vector<int32_t> many;
    // Only the number of ids matters here, so any ten will do; they need not match the query.
    for (int32_t each = 1; many.size() < 10; ++each) many.push_back(each);
    // Compared again after the call to show that no further request was made.
    const size_t asked = fake.requests().size();
    EXPECT_FALSE(ContentMatches::compute(typed("stamp duty"), shown, model.reader(), 100, never, &many));
    EXPECT_EQ(fake.requests().size(), asked);
}

TEST_F(ContentMatchesTest, NothingToAddGivesNothing) {
    FakeTextSearch fake({at("Documents/stamp duty notes.txt"), at("Documents/stamp folder"), "/elsewhere/stamp.txt"});
    ScopedTextSearch installed(&fake);
    EXPECT_FALSE(compute("stamp duty", {}));  // only the exact match, a folder and an unknown path
    EXPECT_FALSE(compute("the pdf from last week", {}));  // no word: nothing asked
    EXPECT_FALSE(compute("stamp duty ext:jpg", {}));  // the filters reject every mentioning file
    // Two of the three calls asked: the query without searchable words returned before the text
    // search, while the one with the filter was refused only after its answer.
    EXPECT_EQ(fake.requests().size(), 2u);
    FakeTextSearch silent;
    // Takes the place of the first fake for the rest of the test; this one finds no files at all.
    ScopedTextSearch none(&silent);
    EXPECT_FALSE(compute("stamp duty", {}));
}

TEST_F(ContentMatchesTest, AStaleSearchGivesNothing) {
    FakeTextSearch fake({at("Documents/letter.docx")});
    ScopedTextSearch installed(&fake);
    // Stale from the start, so compute gives up before it asks.
    EXPECT_FALSE(compute("stamp duty", {}, 100, StopToken([] { return true; })));
    EXPECT_TRUE(fake.requests().empty());
    // Stale once the text search has answered.
    EXPECT_FALSE(compute("stamp duty", {}, 100, StopToken([&] { return !fake.requests().empty(); })));
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(ContentMatchesTest, OnlyTheFirst2000OtherShownResultsAreRescored) {
    FakeTextSearch fake({at("Documents/letter.docx")});
    ScopedTextSearch installed(&fake);
    std::vector<int32_t> shown;
    // None of these names holds a searched word, so the two stamp files put in below are the only
    // ones that re-scoring can lift.
    for (uint64_t i = 0; i < 2500; ++i) shown.push_back(add(test::numbered("Pictures/p", i, ".jpg"), 1));
    // Shown results that hold a word outrank a mentioning document that holds none, but only
    // within the re-scored part.
    const int32_t stampInHead = add("Pictures/stamp a.jpg", 1), stampInTail = add("Pictures/stamp b.jpg", 1);
    // One place lies within the first 2000 shown results and the other beyond them, with equal
    // names otherwise, so position alone explains why only the first rises.
    shown[10] = stampInHead;
    shown[2400] = stampInTail;
    const auto found = compute("stamp duty", shown);
    ASSERT_TRUE(found);
    // All 2500 shown results and the letter: going past the re-scored part drops nothing.
    ASSERT_EQ(found->results.size(), 2501u);
    EXPECT_EQ(found->results[0], stampInHead);
    EXPECT_EQ(found->results[1], id("Documents/letter.docx"));
    const std::vector<int32_t> tail(shown.begin() + 2000, shown.end());
    // The last 500 keep the order in which they were shown, including the stamp file at place
    // 2400.
    EXPECT_EQ(std::vector<int32_t>(found->results.end() - 500, found->results.end()), tail);
}

class ContentFind : public ContentMatchesTest {
protected:
    // Declared before the member that points to it, and so destroyed after it.
    FakeTextSearch fake{{at("Documents/letter.docx")}};
    ScopedTextSearch installed{&fake};
    // A request remembers the value it was started with and counts as stale once the counter has
    // moved on.
    AtomicCounter generation;
    std::optional<ContentMatches::Found> answered;

    // The caller has to keep the returned timer: it stands for the request, and letting go of it
    // cancels the search. The answer lands in the member above, which stays empty when nothing is
    // reported.
    Timer find(int64_t taken) {
        return ContentMatches::find(typed("stamp duty"), {}, model.reader(), model.contentQueue(), 100,
                                    StopToken::onceOvertaken(generation, taken),
                                    [this](ContentMatches::Found found) { answered = std::move(found); },
                                    {timers, main});
    }
    // Without running the main queue's tasks.
    static bool waitFor(const std::function<bool()>& done) {
        // Polls every millisecond for at least 30 seconds, then returns the condition once more,
        // so a time-out shows as false instead of hanging.
        for (int i = 0; i < 30'000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }
    // Everything the content queue holds has run and what it posted to the main queue too.
    void settle() {
        // The queue has to be idle before the drain: only then has every answer been posted, and a
        // check that nothing was answered means something.
        main.runUntil([this] { return model.contentQueue().idle(); }, seconds(30));
        main.drain();
    }
};

TEST_F(ContentFind, AnswersOnTheMainQueueAfterTheDelay) {
    const Timer request = find(generation.increment());
    // Just short of the delay of 0.35 seconds. The further 0.01 below completes it, so the test
    // pins the delay from both sides.
    clock.advance(seconds(0.34));
    settle();
    EXPECT_TRUE(fake.requests().empty());
    clock.advance(seconds(0.01));
    EXPECT_TRUE(main.runUntil([this] { return answered.has_value(); }, seconds(30)));
    ASSERT_TRUE(answered);
    EXPECT_EQ(paths(answered->extra), std::vector<std::string>{"Documents/letter.docx"});
}

TEST_F(ContentFind, StaleRequestsNeverAnswer) {
    // Stale before it starts: no text search.
    const Timer before = find(generation.increment());
    // A newer request overtakes this one while it still waits for its delay.
    generation.increment();
    clock.advance(seconds(0.35));
    settle();
    EXPECT_TRUE(fake.requests().empty());
    // Stale once its answer waits on the main queue.
    const Timer after = find(generation.value());
    clock.advance(seconds(0.35));
    // Waits without running the main queue, because draining it here would deliver the answer
    // before it can be made stale.
    ASSERT_TRUE(waitFor([this] { return !fake.requests().empty() && model.contentQueue().idle(); }));
    // The order matters: the answer is already posted and only the drain below would deliver it,
    // so the request must be checked again on the main queue.
    generation.increment();
    main.drain();
    EXPECT_FALSE(answered);
}

TEST_F(ContentFind, DroppingTheTimerCancelsTheRequest) {
    // Two ways to end a request, an explicit cancel and, below, the timer going out of scope.
    // Neither may start a search, though the counter has not moved past them.
    find(generation.increment()).cancel();
    { const Timer dropped = find(generation.value()); }
    // Well past the delay, so a timer that was still alive would have fired.
    clock.advance(seconds(1));
    settle();
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_FALSE(answered);
}

// The program's own text search, over real files below a real home folder: a plain text, a PDF, a
// docx and an odt made here, with a FIFO and a link to /dev/zero among them, neither of which may
// block the search.
struct SearchHome {
    // Declared first, since the variable below takes its path from it; destroyed last, once the
    // variable has been set back.
    test::TempDir tree;
    test::ScopedEnv searchHome{"TOVRICK_HOME", tree.str()};
};

// The base that sets the home folder comes before the model, so the variable is in place when the
// model is built and outlives it.
class ContentOnDisk : public ::testing::Test, protected SearchHome, protected test::StandaloneModel {
protected:
    // Installs no fake, which leaves compute with the real text search.
    ScopedTextSearch none{nullptr};

    void write(const std::string& path, const std::string& content, time_t mtime) {
        test::writeFile(tree / path, content);
        setTime(path, mtime);
    }
    void setTime(const std::string& path, time_t mtime) {
        // The first entry is the access time and the second the modification time; both get the
        // same value.
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        utimensat(AT_FDCWD, (tree / path).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    void indexTree() {
        // Builds the folders that lead to the temporary tree and hangs the scanned files below
        // them, so index paths are the real paths on disk, which the text search answers with.
        test::MirrorIndex mirror{tree.path()};
        mirror.index.graft(FileIndex::scan(tree.str(), {}, false), mirror.folderId, false);
        // The index is moved into the model, so the mirror must not be used afterwards.
        model.keeper().live().install(std::move(mirror.index));
    }
    std::vector<std::string> pathsOf(const std::vector<int32_t>& ids) {
        std::vector<std::string> out;
        model.read([&](const FileIndex& index) {
            for (const int32_t id : ids) out.push_back(index.path(id));
        });
        return out;
    }
};

TEST_F(ContentOnDisk, FindsTheDocumentsThatSayTheWordsAndNeverBlocks) {
    constexpr time_t day = 86'400, start = 1'700'000'000;
    // Each file is a day newer than the one before, which makes the expected order exactly the
    // reverse of the order of writing.
    write("notes.txt", "Remember the Stamp Duty deadline", start + 1 * day);
    write("Letters/completion.pdf", test::makePdf({"Stamp duty land tax paid"}), start + 2 * day);
    write("Letters/solicitor.docx", test::makeDocx({"The deed", "Stamp duty is due"}), start + 3 * day);
    // The words stand in another order here, and one of them in the plural, yet the file has to be
    // found.
    write("budget.odt", test::makeOdt({"Duty on stamps"}), start + 4 * day);
    // Holds only one of the two words and must be left out, although it is the newest of the
    // written files.
    write("other.txt", "stamp collection", start + 5 * day);
    // Opening a FIFO for reading waits for a writer that never comes, and /dev/zero never ends.
    // Both bear a .txt name, so the name gives no reason to pass over them.
    ASSERT_EQ(mkfifo((tree / "waiting.txt").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", tree / "zero.txt");
    // Comes after all files are written and dated, because the scan records what is on disk at
    // this moment.
    indexTree();

    std::vector<std::string> expected;
    for (const char* path : {"budget.odt", "Letters/solicitor.docx", "Letters/completion.pdf", "notes.txt"})
        expected.push_back((tree / path).string());
    const auto found = ContentMatches::compute(typed("stamp duty"), {}, model.reader(), 100, StopToken{});
    ASSERT_TRUE(found);
    EXPECT_EQ(pathsOf(found->extra), expected);
    EXPECT_EQ(pathsOf(found->results), expected);  // all are documents of kind rank 0 or 1 holding no word

    // A search that goes stale while the files are read answers nothing.
    std::atomic<int> asked{0};
    EXPECT_FALSE(
        ContentMatches::compute(typed("stamp duty"), {}, model.reader(), 100, StopToken([&] { return ++asked >= 4; })));
}

}  // namespace
}  // namespace zarvo
