/*
 * Runs whole searches over small made-up indexes and checks which ids come back, in what order,
 * and the hint that explains them. A query is matched against names first, may then be widened by
 * close spellings and folder names, and for content terms also goes through a text search and a
 * direct reader of files. The answer is an optional: nothing when the caller's stop token went
 * stale, otherwise a pair of ids and an optional hint, so an empty list and no answer are
 * different outcomes. Tests fill the shared builder, then search through live(), which installs it
 * in the model. Content tests also write real files, whose index entries must lie at the same
 * paths.
 */
#include "plansearch/SearchPipeline.h"

#include <filesystem>
#include <map>
#include <set>
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "app/AppModel.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"
#include "support/FakeTextSearch.h"
#include "support/IndexBuilder.h"
#include "support/StandaloneModel.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// Replaces the text search for the length of a test and gives each one its own model and builder.
class SearchPipelineTest : public ::testing::Test, protected test::StandaloneModel {
protected:
    // Made without paths, it names no file, so a content search falls to the direct reader unless
    // a test installs another. It must stay declared before the member that holds its address.
    test::FakeTextSearch noTextSearch;
    test::ScopedTextSearch installed{&noTextSearch};

    test::IndexBuilder files;
    int32_t docs = -1;

    // "/" with a Documents folder; files get an mtime that orders them.
    void SetUp() override {
        // The table tests call SetUp again for each row; starting from a new builder keeps the
        // names of one row out of the next.
        files = test::IndexBuilder();
        docs = files.add({.name = "Documents", .folder = true});
    }
    // A default argument cannot read the member docs, so -2 stands for "in Documents" and is
    // replaced here.
    int32_t file(const std::string& name, uint32_t mtime, int32_t parent = -2) {
        return files.add({.name = name, .in = parent == -2 ? docs : parent, .size = 10, .mtime = mtime});
    }
    // The model reads the files as they stand now, as a new index, so that no vocabulary of an
    // earlier search is used.
    IndexReader live() {
        files.installIn(model);
        return model.reader();
    }
    // Without a sort the pipeline uses its own ranking. The default stop token lets the search run
    // to its end.
    Fresh<SearchResult> run(const std::string& text, std::optional<SortDescriptor> sort = std::nullopt,
                            bool excludeNoisy = true) {
        return SearchPipeline::search(SearchQuery(text, excludeNoisy), sort, live(), StopToken{});
    }
    // Copies the names inside the read, so that they can be compared after the index is released.
    std::vector<std::string> namesOf(const std::vector<int32_t>& ids) const {
        std::vector<std::string> names;
        model.read([&](const FileIndex& index) {
            for (const int32_t id : ids) names.emplace_back(index.name(id));
        });
        return names;
    }
};

// Ids are compared as sets, so this pins which files are found and that no hint appears, not which
// comes first.
TEST_F(SearchPipelineTest, ExactMatchesAreRankedWithoutHint) {
    const int32_t a = file("invoice march.pdf", 100);
    const int32_t b = file("old invoice.pdf", 50);
    file("notes.txt", 10);
    const auto result = run("invoice");
    ASSERT_TRUE(result);
    EXPECT_EQ(std::set<int32_t>(result->first.begin(), result->first.end()), (std::set<int32_t>{a, b}));
    EXPECT_FALSE(result->second);
}

TEST_F(SearchPipelineTest, MistypedWordGivesCloseMatchesWithReading) {
    const int32_t a = file("invoice march.pdf", 100);
    const int32_t b = file("invoice april.pdf", 90);
    // No name contains "invocie", so both results come from the close-match step, and the hint
    // names the spelling it used.
    const auto result = run("invocie");
    ASSERT_TRUE(result);
    EXPECT_EQ(std::set<int32_t>(result->first.begin(), result->first.end()), (std::set<int32_t>{a, b}));
    EXPECT_EQ(result->second, "No exact matches \u00B7 Close matches \u00B7 Reading \u201Cinvocie\u201D as invoice");
}

TEST_F(SearchPipelineTest, WordsSplitBetweenNameAndFolderNameTheFolder) {
    // Neither name holds both words: "taxes" is found in the folder and "receipt" in the file. The
    // file is the result and the folder itself is not.
    const int32_t taxes = files.add({.name = "taxes", .in = docs, .folder = true});
    const int32_t inside = file("receipt.pdf", 100, taxes);
    const auto result = run("taxes receipt");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, std::vector<int32_t>{inside});
    EXPECT_EQ(result->second, "No exact matches \u00B7 Close matches \u00B7 Folder names included");
}

// A search that is only counted skips the ranking, but must find the same results and hint as the
// ranked one: plain words, several words, a mistyped word with close matches, a filter, nothing. Its
// count is as many, with the results only where close matches may join them.
TEST_F(SearchPipelineTest, UnorderedSearchFindsWhatTheRankedOneFinds) {
    // Twelve names with falling times, so the ranked run has something to order. Together with
    // "report invoice.txt" they push "invoice" above the 9 results up to which the count's own
    // list is compared.
    for (int i = 0; i < 12; ++i) file("invoice " + std::to_string(i) + ".pdf", static_cast<uint32_t>(100 - i));
    file("report invoice.txt", 5);
    file("receipt.pdf", 7);
    // A misspelled name beside the right one gives both "receipt" and "reciept" an exact match and
    // a close one.
    file("reciept scan.png", 8);
    for (const char* text : {"invoice", "invoice pdf", "receipt", "reciept", "ext:pdf invoice", "zzzqqq"}) {
        const auto ranked = run(text);
        const auto unordered = SearchPipeline::search(SearchQuery(text, true), std::nullopt, live(), StopToken{},
                                                      SearchPipeline::Order::unordered);
        ASSERT_TRUE(ranked && unordered) << text;
        // Multisets ignore the order but still show an id that was returned twice, which plain
        // sets would hide.
        EXPECT_EQ(std::multiset<int32_t>(unordered->first.begin(), unordered->first.end()),
                  std::multiset<int32_t>(ranked->first.begin(), ranked->first.end()))
            << text;
        EXPECT_EQ(unordered->second, ranked->second) << text;
        const auto count = SearchPipeline::searchCount(SearchQuery(text, true), live(), StopToken{});
        ASSERT_TRUE(count) << text;
        EXPECT_EQ(count->total, unordered->first.size()) << text;
        // Above 9 results just the total is checked. "invoice" has at least 13 and stops here;
        // "receipt" goes on to have its ids and hint compared.
        if (count->total > 9) continue;
        EXPECT_EQ(std::multiset<int32_t>(count->names.first.begin(), count->names.first.end()),
                  std::multiset<int32_t>(unordered->first.begin(), unordered->first.end()))
            << text;
        EXPECT_EQ(count->names.second, unordered->second) << text;
    }
}

// A count of close matches takes them unranked where their readings are known without the paths
// of the first of them; its results and hint are still those of the ranked search. Names are in
// Documents, "folder/name" below a folder of it.
TEST_F(SearchPipelineTest, CountedCloseMatchesAreThoseOfTheRankedSearch) {
    // count is how many files must be found and hint is the exact text; both the ranked and the
    // counted search are held to them.
    struct Case {
        const char* rule;
        std::vector<std::string> names;
        std::string query;
        size_t count;
        std::string hint;
    };
    std::vector<std::string> gardens;
    for (int i = 0; i < 10; ++i) gardens.push_back("garden " + std::to_string(i) + ".txt");
    gardens.push_back("gardon.txt");
    // In the second row "gardon" is in 1 path and "garden" in 10, below a fifth, so the hint
    // leaves it out while its file still counts: 11. In the last row the filter drops report.txt
    // and the two dotted paths go as noisy, which leaves report.pdf and reports.pdf.
    const std::vector<Case> cases = {
        {"one alternative in the names",
         {"report 1.txt", "old report.pdf", "notes.txt"},
         "reprot",
         2,
         "No exact matches \u00B7 Close matches \u00B7 Reading \u201Creprot\u201D as report"},
        {"two alternatives in the names: the paths leave out one below a fifth of the other", gardens, "gardn", 11,
         "No exact matches \u00B7 Close matches \u00B7 Reading \u201Cgardn\u201D as garden"},
        {"the typed word in a folder's name, so no path of the matches holds the alternative",
         {"reprot/budget.txt", "report.txt"},
         "reprot budgte",
         1,
         "No exact matches \u00B7 Close matches \u00B7 Reading \u201Cbudgte\u201D as budget"},
        {"two words, one of them in the folder's path for some",
         {"report budget.txt", "budget/report.pdf", "report only.txt", "budget only.txt"},
         "reprot budgte",
         2,
         "No exact matches \u00B7 Close matches \u00B7 Reading \u201Creprot\u201D as report and \u201Cbudgte\u201D as "
         "budget"},
        {"a filter drops some of the holders",
         {"report.pdf", "report.txt", ".report.pdf", ".cache/report.pdf", "reports.pdf"},
         "reprot ext:pdf",
         2,
         "No exact matches \u00B7 Close matches \u00B7 Reading \u201Creprot\u201D as report"},
    };
    for (const Case& c : cases) {
        // Starts the row with an empty index that has just Documents.
        SetUp();
        uint32_t mtime = 1000;
        std::map<std::string, int32_t> folders;
        for (const std::string& name : c.names) {
            // Splits at the first slash, so "budget/report.pdf" becomes a folder "budget" and a
            // file "report.pdf" in it. One level is all the rows use.
            const size_t slash = name.find('/');
            int32_t parent = docs;
            if (slash != std::string::npos) {
                const std::string folder = name.substr(0, slash);
                // A folder is added when first met and its id kept, so names with the same folder
                // part would share it.
                if (!folders.count(folder)) folders[folder] = files.add({.name = folder, .in = docs, .folder = true});
                parent = folders[folder];
            }
            file(slash == std::string::npos ? name : name.substr(slash + 1), mtime++, parent);
        }
        const auto ranked = run(c.query);
        // The final 0 asks for no results in order, which lets the close matches be taken
        // unranked; the same argument is the number of leading results in the next test.
        const auto counted = SearchPipeline::search(SearchQuery(c.query, true), std::nullopt, live(), StopToken{},
                                                    SearchPipeline::Order::unordered, SIZE_MAX, 0);
        ASSERT_TRUE(ranked && counted) << c.rule;
        EXPECT_EQ(std::multiset<int32_t>(counted->first.begin(), counted->first.end()),
                  std::multiset<int32_t>(ranked->first.begin(), ranked->first.end()))
            << c.rule;
        EXPECT_EQ(counted->first.size(), c.count) << c.rule;
        EXPECT_EQ(ranked->second, c.hint) << c.rule;
        EXPECT_EQ(counted->second, c.hint) << c.rule;
    }
}

// A caller that shows only the first few gets them as the whole order has them, and every other
// result after them.
TEST_F(SearchPipelineTest, OnlyTheFirstFewInOrderAreTheFirstOfTheWholeOrder) {
    // 7 and 40 have no common factor, so the 40 times are all different, from 100 to 139, but not
    // in the order of the ids: 0 gets 100, 1 gets 107, 6 gets 102. A search that returned ids as
    // they stand would not pass by chance.
    for (int i = 0; i < 40; ++i)
        file("invoice " + std::to_string(i) + ".pdf", static_cast<uint32_t>(100 + (i * 7) % 40));
    file("invoice.pdf", 5);
    file("old-invoices.zip", 9);
    file("receipt.pdf", 7);
    for (const char* text : {"invoice", "pdf", "ext:pdf invoice"}) {
        const auto ranked = run(text);
        // The largest, 20, must stay below the number of results, because the comparison steps
        // that far into both lists. The three queries find 42, 42 and 41 files.
        for (const size_t first : {size_t{1}, size_t{5}, size_t{20}}) {
            const auto some = SearchPipeline::search(SearchQuery(text, true), std::nullopt, live(), StopToken{},
                                                     SearchPipeline::Order::ranked, SIZE_MAX, first);
            ASSERT_TRUE(ranked && some) << text;
            // Has to stop the test on a difference, since the iterators below rely on both lists
            // being equally long.
            ASSERT_EQ(some->first.size(), ranked->first.size()) << text << first;
            EXPECT_EQ(
                std::vector<int32_t>(some->first.begin(), some->first.begin() + static_cast<ptrdiff_t>(first)),
                std::vector<int32_t>(ranked->first.begin(), ranked->first.begin() + static_cast<ptrdiff_t>(first)))
                << text << first;
            // After the leading part the order is free, but no id may be lost or repeated.
            EXPECT_EQ(std::multiset<int32_t>(some->first.begin(), some->first.end()),
                      std::multiset<int32_t>(ranked->first.begin(), ranked->first.end()))
                << text << first;
        }
    }
}

// With an explicit sort a misspelled word finds nothing and gets no hint. The result itself is
// present, as the search did finish.
TEST_F(SearchPipelineTest, SortTurnsTheFuzzyStepOff) {
    file("invoice march.pdf", 100);
    const auto result = run("invocie", SortDescriptor{std::string("date"), false});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->first.empty());
    EXPECT_FALSE(result->second);
}

// The token is stale from its first call, so the optional is empty, unlike the empty list that a
// finished search without matches returns.
TEST_F(SearchPipelineTest, StaleSearchAnswersNothing) {
    file("invoice march.pdf", 100);
    EXPECT_FALSE(
        SearchPipeline::search(SearchQuery("invocie", true), std::nullopt, live(), StopToken([] { return true; })));
}

TEST_F(SearchPipelineTest, ContentOnlyQueryReadsFilesAndOrdersByDate) {
    // Real files below the temporary home, which stands in the index at its absolute place. The
    // temporary folder lies below /tmp, which the entry rules mark noisy: unmark the chain, as if
    // the files were anywhere else.
    test::ScopedEnv homeSwitch("TOVRICK_HOME", home.str());
    // Adds the folders down to the temporary home and gives the id of the last, so that index
    // paths built below it lead to the files on disk.
    const int32_t parent = files.ownFoldersAt(home.str());
    const fs::path folder = home.dir().path() / "letters";
    test::writeFile(folder / "old.txt", "the stamp duty was paid");
    test::writeFile(folder / "new.txt", "stamp duty again");
    test::writeFile(folder / "other.txt", "nothing here");
    const int32_t letters = files.add({.name = "letters", .in = parent, .folder = true});
    // The sizes are the byte lengths of the texts written above, 23, 16 and 12, so the index
    // agrees with the disk.
    const int32_t old = files.add({.name = "old.txt", .in = letters, .size = 23, .mtime = 1000});
    const int32_t recent = files.add({.name = "new.txt", .in = letters, .size = 16, .mtime = 2000});
    // Has the latest time of the three, so it would come first if a file without the phrase got
    // in.
    files.add({.name = "other.txt", .in = letters, .size = 12, .mtime = 3000});

    // There is no name word to rank by, so the newer file, at 2000, comes before the one at 1000.
    const auto result = run("content:\"stamp duty\"");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, (std::vector<int32_t>{recent, old}));
    // Counts the files that were read, including the one without the phrase, not the two that
    // matched.
    EXPECT_EQ(result->second, "Searched inside 3 files directly");
}

// Rows for the close-match step: the names in Documents (each with its own mtime, so that the order
// of equal keys is fixed), the query, and what the pipeline answers.
TEST_F(SearchPipelineTest, CloseMatchStepTable) {
    using Names = std::vector<std::string>;
    // One builder serves both kinds of row: those that pin the order of the results, and those
    // about the hint alone, which leave expected empty.
    struct Case {
        const char* rule;
        std::vector<std::string> names;
        std::string query;
        bool excludeNoisy;
        std::optional<std::vector<std::string>> expected;  // none: the order is not the point
        std::optional<std::string> hint;
        std::vector<std::pair<std::string, std::string>> inFolders = {};  // (folder, file) in Documents
    };
    // times("report", 2, ".txt") gives "report 0.txt" and "report 1.txt", each one word-start
    // occurrence of the word.
    const auto times = [](const std::string& word, int n, const std::string& suffix) {
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) names.push_back(word + " " + std::to_string(i) + suffix);
        return names;
    };
    // Joins in the order given, which matters because a name's place in the list decides its
    // mtime.
    const auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In the first three rows ext:pdf separates how often a word occurs from what is found. 29
    // text files and report.pdf make 30 occurrences, enough to skip the variants; 28 and
    // report.pdf make 29, and "reprot" is tried. With 30 text files and no matching pdf nothing is
    // found, so variants are tried in spite of the count. In the fourth row "sportreport" holds
    // the word inside a longer one, so it is placed after the new close match.
    const std::vector<Case> cases = {
        {"30 word-start occurrences and a name found: no variants, so no fuzzy step",
         plus(times("report", 29, ".txt"), {"report.pdf", "reprot.pdf"}), "report ext:pdf", true, Names{"report.pdf"},
         std::nullopt},
        {"29 occurrences: the word gets its variants", plus(times("report", 28, ".txt"), {"report.pdf", "reprot.pdf"}),
         "report ext:pdf", true, Names{"report.pdf", "reprot.pdf"},
         "Close matches included \u00B7 Reading \u201Creport\u201D as reprot"},
        {"30 occurrences and nothing found: the rarest word still gets its variants",
         plus(times("report", 30, ".txt"), {"reprot.pdf"}), "report ext:pdf", true, Names{"reprot.pdf"},
         "No exact matches \u00B7 Close matches \u00B7 Reading \u201Creport\u201D as reprot"},
        {"strong found names, then new ones, then the other found names, then noisy new ones",
         {"sportreport.pdf", ".report.pdf", "report.pdf", "reprot.txt", ".reprot.pdf"},
         "report",
         false,
         Names{"report.pdf", "reprot.txt", "sportreport.pdf", ".report.pdf", ".reprot.pdf"},
         "Close matches included \u00B7 Reading \u201Creport\u201D as reprot"},
        {"a noisy close match is left out when noisy names are",
         {"report.pdf", "reprot.txt", ".reprot.pdf"},
         "report",
         true,
         Names{"report.pdf", "reprot.txt"},
         "Close matches included \u00B7 Reading \u201Creport\u201D as reprot"},
        {"a word found in a folder name while the other is in the file name",
         {"taxes receipt.pdf"},
         "taxes receipt",
         true,
         Names{"taxes receipt.pdf", "receipt.pdf"},
         "Close matches included \u00B7 Folder names included",
         {{"taxes", "receipt.pdf"}}},
        // garden 10, gardin 6, gardan 4, gardun 3 and gardon 1 paths: gardon is below a fifth of
        // garden, and gardun is the fourth one kept.
        {"at most three readings, none below a fifth of the best",
         plus(plus(plus(times("garden", 10, ".txt"), times("gardin", 6, ".txt")),
                   plus(times("gardan", 4, ".txt"), times("gardun", 3, ".txt"))),
              {"gardon.txt"}),
         "gardn", true, std::nullopt,
         "No exact matches \u00B7 Close matches \u00B7 Reading \u201Cgardn\u201D as garden, gardin or gardan"},
        {"exactly a fifth of the best is still named", plus(times("garden", 5, ".txt"), {"gardin.txt"}), "gardn", true,
         std::nullopt, "No exact matches \u00B7 Close matches \u00B7 Reading \u201Cgardn\u201D as garden or gardin"},
        // garden (one edit) comes before gaarden (two) in the group; both are in 3 paths.
        {"equal path counts keep the group order", plus(times("gaarden", 3, ".txt"), times("garden", 3, ".txt")),
         "gardn", true, std::nullopt,
         "No exact matches \u00B7 Close matches \u00B7 Reading \u201Cgardn\u201D as garden or gaarden"},
    };
    for (const Case& c : cases) {
        SetUp();
        // Rises by one with each file, so no two files of a row tie on time.
        uint32_t mtime = 1000;
        for (const std::string& name : c.names) file(name, mtime++);
        // Each pair gets a folder of its own in Documents, after the plain names and so with later
        // times.
        for (const auto& [folder, name] : c.inFolders)
            file(name, mtime++, files.add({.name = folder, .in = docs, .folder = true}));
        const auto result = run(c.query, std::nullopt, c.excludeNoisy);
        ASSERT_TRUE(result) << c.rule;
        // The rows about readings find many files, whose order would add nothing; their hint is
        // still compared below.
        if (c.expected) {
            EXPECT_EQ(namesOf(result->first), *c.expected) << c.rule;
        }
        EXPECT_EQ(result->second, c.hint) << c.rule;
    }
}

// "duty.txt" is older but its whole name is the typed word, so it comes first. Ordering by date,
// as for a query with content alone, would put the file with 2000 before it.
TEST_F(SearchPipelineTest, ContentWithNameWordsIsRankedNotDated) {
    test::ScopedEnv homeSwitch("TOVRICK_HOME", home.str());
    const int32_t parent = files.ownFoldersAt(home.str());
    test::writeFile(home.dir().path() / "duty.txt", "stamp duty");
    test::writeFile(home.dir().path() / "old duty notes.txt", "stamp duty");
    const int32_t exact = files.add({.name = "duty.txt", .in = parent, .size = 10, .mtime = 1000});
    const int32_t newer = files.add({.name = "old duty notes.txt", .in = parent, .size = 10, .mtime = 2000});
    const auto result = run("duty content:stamp");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, (std::vector<int32_t>{exact, newer}));
}

// Rows for the content step: a.txt holds the text, b.txt does not (but the text search may name
// it), and pictures fill the name candidates up to a count; the reader never reads a picture.
TEST_F(SearchPipelineTest, ContentStepTable) {
    // The default locale of ICU belongs to the whole process; setting it here keeps text formatted
    // through it from following the machine's settings.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale previousLocale = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // answer is what the fake text search will name, whether or not the file holds the text, and
    // candidates is how many entries must match the query by name before any content is looked at.
    struct Case {
        const char* rule;
        std::vector<std::string> answer;  // names below the home folder, or absolute paths
        size_t candidates;  // 0: no pictures added
        std::vector<std::string> expected;
        std::optional<std::string> hint;
        std::string filters = "";  // added to the query
    };
    // b.txt lacks the text, so it can be in a result just because the text search named it, and
    // a.txt beside it shows that the reader ran as well. 300 candidates still let the reader join
    // a found file and 301 do not, but with nothing found it runs even then. The hint appears
    // where the reader alone supplied the result, and its 2 files are the two texts, not the
    // pictures.
    const std::vector<Case> cases = {
        {"nothing from the text search: the reader runs and says how many files it read",
         {},
         0,
         {"a.txt"},
         "Searched inside 2 files directly"},
        {"paths outside the index count as nothing found",
         {"/not/indexed/b.txt"},
         0,
         {"a.txt"},
         "Searched inside 2 files directly"},
        {"a found file and few candidates: the reader runs too, without the hint",
         {"b.txt"},
         0,
         {"b.txt", "a.txt"},
         std::nullopt},
        {"a found file and 300 candidates: the reader still runs", {"b.txt"}, 300, {"b.txt", "a.txt"}, std::nullopt},
        {"a found file and 301 candidates: the reader is skipped", {"b.txt"}, 301, {"b.txt"}, std::nullopt},
        {"nothing found and 301 candidates: the reader runs", {}, 301, {"a.txt"}, "Searched inside 2 files directly"},
        {"a scope that does not exist leaves nothing to read and no hint",
         {"a.txt"},
         0,
         {},
         std::nullopt,
         " in:/no/such/folder"},
    };
    test::ScopedEnv homeSwitch("TOVRICK_HOME", home.str());
    for (const Case& c : cases) {
        SetUp();
        const int32_t parent = files.ownFoldersAt(home.str());
        test::writeFile(home.dir().path() / "a.txt", "the stamp duty");
        test::writeFile(home.dir().path() / "b.txt", "nothing of the kind");
        // a.txt is the older of the two, which is why b.txt stands first wherever both are
        // expected.
        files.add({.name = "a.txt", .in = parent, .size = 14, .mtime = 1000});
        files.add({.name = "b.txt", .in = parent, .size = 19, .mtime = 2000});
        const std::string text = "content:stamp" + c.filters;
        if (c.candidates > 0) {
            // The folders and the two texts are candidates too, so they are counted first with the
            // same query. If there were 5, a row with 301 would add the pictures numbered 5 to
            // 300. The builder's index is used directly, since the model gets it later, in run().
            const size_t already = SearchEngine::run(SearchQuery(text, true), files.index(), std::nullopt, {})->size();
            // A row with more entries than its count could not be brought to the limit it is meant
            // to test.
            ASSERT_LE(already, c.candidates);
            for (size_t i = already; i < c.candidates; ++i)
                files.add({.name = "picture " + std::to_string(i) + ".jpg", .in = parent, .size = 10, .mtime = 500});
        }
        // Plain names become absolute paths in the temporary home; those that start with a slash
        // pass unchanged, which lets a row name a file outside the index.
        std::vector<std::string> paths;
        for (const std::string& name : c.answer)
            paths.push_back(name.starts_with("/") ? name : (home.dir().path() / name).string());
        test::FakeTextSearch textSearch(paths);
        // Takes the place of the fixture's fake until the end of the row.
        test::ScopedTextSearch installedHere(&textSearch);
        const auto result = run(text);
        ASSERT_TRUE(result) << c.rule;
        EXPECT_EQ(namesOf(result->first), c.expected) << c.rule;
        EXPECT_EQ(result->second, c.hint) << c.rule;
        // One request for each search, also when the reader runs afterwards or the scope leaves
        // nothing. It must stop the test on a difference, because the next line reads the first
        // request.
        ASSERT_EQ(textSearch.requests().size(), 1u) << c.rule;
        EXPECT_EQ(textSearch.requests()[0].limit, 5000u) << c.rule;
    }
    icu::Locale::setDefault(previousLocale, status);
}

// Without a text-search backend the program reads indexed files itself: those of the model the
// search was handed, which here is not the shared one. With 301 name candidates the reader is
// skipped once the text search found a file, so the file must come from the text search.
TEST_F(SearchPipelineTest, ContentStepSearchesTheIndexOfTheModelItWasGiven) {
    // The test would prove nothing if both were the same model, so this is checked first.
    ASSERT_NE(&model, &AppModel::shared());
    // Takes away the fixture's fake, so the search has no backend at all.
    test::ScopedTextSearch none(nullptr);
    test::ScopedEnv homeSwitch("TOVRICK_HOME", home.str());
    const int32_t parent = files.ownFoldersAt(home.str());
    test::writeFile(home.dir().path() / "a.txt", "the stamp duty");
    test::writeFile(home.dir().path() / "b.txt", "nothing of the kind");
    files.add({.name = "a.txt", .in = parent, .size = 14, .mtime = 1000});
    files.add({.name = "b.txt", .in = parent, .size = 19, .mtime = 2000});
    const std::string text = "content:stamp";
    // Fills up to 301 candidates in the same way as the table above, one more than the number at
    // which the reader still joins a found file.
    const size_t already = SearchEngine::run(SearchQuery(text, true), files.index(), std::nullopt, {})->size();
    for (size_t i = already; i < 301; ++i)
        files.add({.name = "picture " + std::to_string(i) + ".jpg", .in = parent, .size = 10, .mtime = 500});

    const auto result = run(text);
    ASSERT_TRUE(result);
    // b.txt is indexed and newer but lacks the text, so here the contents were looked at.
    EXPECT_EQ(namesOf(result->first), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(result->second, std::nullopt) << "the text search found it: nothing was read directly";
}

// Once a caller stops wanting the search, the answer is nothing, whichever test it failed at: the
// text search, the reader before each file and after it, the vocabulary, the close matches.
TEST_F(SearchPipelineTest, StaleAtAnyPointAnswersNothing) {
    test::ScopedEnv homeSwitch("TOVRICK_HOME", home.str());
    const int32_t parent = files.ownFoldersAt(home.str());
    // Several matching files give the reader more than one point at which the search can go stale.
    for (int i = 0; i < 3; ++i) {
        const std::string name = "note " + std::to_string(i) + ".txt";
        test::writeFile(home.dir().path() / name, "stamp duty");
        files.add({.name = name, .in = parent, .size = 10, .mtime = 1000 + static_cast<uint32_t>(i)});
    }
    // Lets the misspelled "invocie" reach the close-match step, and gives "taxes invoice" one word
    // that is found and one that is not.
    file("invoice march.pdf", 100);
    for (const std::string text : {"content:stamp", "invocie", "taxes invoice"}) {
        // The first run measures: its token counts the calls and, as the counter is raised before
        // it is compared with 0, does not report stale. The total is then how often a full search
        // asks.
        int calls = 0;
        ASSERT_TRUE(SearchPipeline::search(SearchQuery(text, true), std::nullopt, live(),
                                           StopToken([&] { return ++calls == 0; })))
            << text;
        const int all = calls;
        // Without a single call the loop below would be empty and the test would pass without
        // checking anything.
        ASSERT_GT(all, 0) << text;
        // The token stays current for the first currentFor calls and is stale from then on. With 4
        // calls in a full search, 0 is stale at once and 3 just at the last. Each run goes through
        // live(), so the index is new and the vocabulary's own checks come up again.
        for (int currentFor = 0; currentFor < all; ++currentFor) {
            int seen = 0;
            EXPECT_FALSE(SearchPipeline::search(SearchQuery(text, true), std::nullopt, live(),
                                                StopToken([&] { return seen++ >= currentFor; })))
                << text << " stale from test " << currentFor;
        }
    }
}

}  // namespace
}  // namespace zarvo
