#include "search/CloseMatches.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "index/FileIndex.h"
#include "search/QueryFilters.h"
#include "search/SearchQuery.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

constexpr uint32_t now = 1'750'000'000;
constexpr uint32_t yesterday = now - 86'400;

using Groups = std::vector<std::vector<std::string>>;

class CloseMatches : public ::testing::Test {
protected:
    FileIndex index;
    int32_t home = 0;

    CloseMatches() {
        test::addRoot(index, "/");
        const int32_t users = test::add(index, {.name = "Users", .in = 0, .folder = true, .mtime = yesterday});
        home = test::add(index, {.name = "me", .in = users, .folder = true, .mtime = yesterday});
    }

    int32_t add(std::string_view name, int32_t under = -1, uint32_t mtime = yesterday, bool dir = false) {
        return test::add(index, {.name = name, .in = under < 0 ? home : under, .folder = dir, .mtime = mtime});
    }

    std::optional<std::vector<int32_t>> find(const Groups& groups, std::string_view query = "",
                                             bool excludeNoisy = false, const StopToken& cancelled = {}) {
        const QueryFilters filters(SearchQuery(query, excludeNoisy), index);
        return SearchEngine::closeMatches(groups, index, filters, cancelled, now);
    }
};

TEST_F(CloseMatches, OneGroupFindsEveryNameHoldingAForm) {
    const int32_t inside = add("sportreport.txt");  // "report" after a letter: 3
    const int32_t start = add("report-summary.txt");  // at the start of the name: 0
    const int32_t afterBlank = add("annual report.pdf");  // at a word start: 0
    add("notes.txt");
    const int32_t alternative = add("raport.txt");  // alternative 1 at the start: 1
    // Closeness before length: the longer names at 0 come first, then 1, then 3.
    EXPECT_EQ(find({{"report", "raport"}}), (std::vector<int32_t>{afterBlank, start, alternative, inside}));
}

TEST_F(CloseMatches, ClosenessAddsUpOverTheWords) {
    const int32_t four = add("annualreport 20233.pdf");  // annual 1, report inside a word 3
    const int32_t one = add("annual report 2023.pdf");  // alternative annual 1, report 0
    const int32_t zero = add("anual report 2023x.pdf");  // both as typed, at word starts
    EXPECT_EQ(find({{"anual", "annual"}, {"report"}}), (std::vector<int32_t>{zero, one, four}));
}

TEST_F(CloseMatches, AnAlternativeRunningOnIntoLettersCostsMore) {
    const int32_t runsOn = add("annuallx.txt");  // 1 + 3
    const int32_t wordEnd = add("annual-x.txt");  // 1
    EXPECT_EQ(find({{"anual", "annual"}}), (std::vector<int32_t>{wordEnd, runsOn}));
}

TEST_F(CloseMatches, MissingWordsMayBeInTheFolderPath) {
    const int32_t annual = add("Annual", home, yesterday, true);
    const int32_t inFolder = add("report.pdf", annual);
    const int32_t named = add("annual report of a much longer name.pdf", home, now - 400 * 86'400);
    const int32_t elsewhere = add("Other", home, yesterday, true);
    add("report.pdf", elsewhere);  // annual nowhere: dropped
    add("report.pdf", 0);  // directly in the root: dropped
    const auto found = find({{"anual", "annual"}, {"report"}});
    // A folder match comes after every name match, however old or long that is.
    EXPECT_EQ(found, (std::vector<int32_t>{named, inFolder}));
}

TEST_F(CloseMatches, OnlyThePathAboveAnEntryCountsForItsMissingWords) {
    const int32_t taxes = add("taxes", home, yesterday, true);
    const int32_t receipts = add("receipts 2023", taxes, yesterday, true);
    // "taxes" itself lacks receipts, and nothing above it holds the word.
    EXPECT_EQ(find({{"taxes"}, {"receipts"}}), std::vector<int32_t>{receipts});
}

TEST_F(CloseMatches, NothingToDoGivesAnEmptyList) {
    add("report.pdf");
    EXPECT_EQ(find({}), std::vector<int32_t>{});
    EXPECT_EQ(find(Groups(9, {"report"})), std::vector<int32_t>{});
    EXPECT_EQ(find({{"report"}}, "in:/nowhere"), std::vector<int32_t>{});
    EXPECT_EQ(find({{""}, {std::string("rep\0ort", 7)}}), std::vector<int32_t>{});
    FileIndex rootOnly;
    test::addRoot(rootOnly, "/");
    const QueryFilters filters(SearchQuery("", false), rootOnly);
    EXPECT_EQ(SearchEngine::closeMatches({{"x"}}, rootOnly, filters, {}, now), std::vector<int32_t>{});
}

TEST_F(CloseMatches, EightGroupsStillWork) {
    const int32_t all = add("a1 b2 c3 d4 e5 f6 g7 h8");
    const Groups eight = {{"a1"}, {"b2"}, {"c3"}, {"d4"}, {"e5"}, {"f6"}, {"g7"}, {"h8"}};
    EXPECT_EQ(find(eight), std::vector<int32_t>{all});
}

TEST_F(CloseMatches, FiltersApplyButMustTermsDoNot) {
    const int32_t pdf = add("report.pdf");
    add("report.txt");
    add("report.pdf", home, yesterday, true);  // a folder
    EXPECT_EQ(find({{"report"}}, "ext:pdf files:"), std::vector<int32_t>{pdf});
    EXPECT_EQ(find({{"report"}}, "zzz ext:pdf files:"), std::vector<int32_t>{pdf});
}

TEST_F(CloseMatches, NoisyEntriesComeLastOrNotAtAll) {
    const int32_t hidden = add(".report");  // noisy by the entry rules, and a perfect hit
    const int32_t plain = add("my-old-report-copy.txt", home, now - 4000 * 86'400);
    ASSERT_TRUE(index.flags[static_cast<size_t>(hidden)] & EntryFlag::noisy);
    EXPECT_EQ(find({{"report"}}), (std::vector<int32_t>{plain, hidden}));
    EXPECT_EQ(find({{"report"}}, "", true), std::vector<int32_t>{plain});
}

// A name's twins make it common though the filters leave them out, on an index in memory and on
// one searched once, which counts the twins among the entries hit.
TEST_F(CloseMatches, TwinsTheFiltersLeaveOutStillMakeANameCommon) {
    const int32_t report = add("report");
    add("Report", home, yesterday, true);
    add("REPORT", add("old", home, yesterday, true), yesterday, true);
    const int32_t longer = add("xreport");
    FileIndex once = index;
    once.searchedOnce = true;
    for (const FileIndex* searched : {&index, &once}) {
        const QueryFilters filters(SearchQuery("files:", false), *searched);
        EXPECT_EQ(SearchEngine::closeMatches({{"report"}}, *searched, filters, {}, now),
                  (std::vector<int32_t>{longer, report}))
            << (searched == &once ? "searched once" : "in memory");
    }
}

// Names enough for the search to run in pieces side by side, most of their bytes in one of the
// members, so that the pieces' bounds fall inside hits (each name added moves them): each entry
// comes back once, from the index in memory and mapped from its file, whose names are read a
// window at a time.
TEST_F(CloseMatches, HitsAcrossTheBoundsOfThePiecesAreFoundOnce) {
    std::vector<int32_t> holders;
    const auto addHolder = [&](int i) { holders.push_back(add(i % 2 ? "qzxwvk" : "kvwxzq" + std::to_string(i % 10))); };
    for (int i = 0; i < 300'000; ++i) addHolder(i);
    ASSERT_GT(index.lower.size(), size_t{2} << 20);
    test::TempDir dir;
    const std::string file = (dir / "index.bin").string();
    for (int more = 0; more < 6; ++more) {
        ASSERT_TRUE(index.writeFile(file, 1));
        const auto mapped = FileIndex::readFile(file, FileIndex::Reading::mapped);
        ASSERT_TRUE(mapped.has_value());
        for (const FileIndex* held : {static_cast<const FileIndex*>(&index), &mapped->first}) {
            const QueryFilters filters(SearchQuery("", false), *held);
            // Members of one length, and of two, which share each window of the names.
            for (const Groups& groups : {Groups{{"qzxwv", "vwxzq"}}, Groups{{"qzxwvk", "zq"}}}) {
                auto found = SearchEngine::closeMatches(groups, *held, filters, {}, now);
                ASSERT_TRUE(found);
                std::sort(found->begin(), found->end());
                EXPECT_EQ(*found, holders) << more << (held == &index ? "" : ", mapped") << ", " << groups[0][0];
            }
        }
        addHolder(more);
    }
}

// Only the first ids a caller reads are put in order: they are the whole order's first, ties at
// the cut included, and every other id follows them once.
TEST_F(CloseMatches, TheFirstIdsInOrderAreThoseOfTheWholeOrder) {
    // Twins in folders of their own tie on every bit of the ranking: the tie order alone places them.
    for (int folder = 0; folder < 30; ++folder) {
        const int32_t in = add("f" + std::to_string(folder), home, yesterday, true);
        add("report.pdf", in);
        add("report 1.pdf", in, now - static_cast<uint32_t>(folder % 3) * 40 * 86'400);
        add("raport.pdf", in);
    }
    const QueryFilters filters(SearchQuery("", false), index);
    const Groups groups{{"report", "raport"}};
    const auto whole = SearchEngine::closeMatches(groups, index, filters, {}, now);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 90u);
    std::vector<int32_t> sorted = *whole;
    std::sort(sorted.begin(), sorted.end());
    for (const size_t inOrder : {size_t{0}, size_t{1}, size_t{7}, size_t{29}, size_t{30}, size_t{31}, size_t{45},
                                 size_t{89}, size_t{90}, size_t{1000}}) {
        auto first = SearchEngine::closeMatches(groups, index, filters, {}, now, inOrder);
        ASSERT_TRUE(first);
        EXPECT_TRUE(std::equal(
            whole->begin(), whole->begin() + static_cast<ptrdiff_t>(std::min(inOrder, whole->size())), first->begin()))
            << inOrder;
        std::sort(first->begin(), first->end());
        EXPECT_EQ(*first, sorted) << inOrder;
    }
}

TEST_F(CloseMatches, ACancelledSearchAnswersNothing) {
    add("report.pdf");
    EXPECT_EQ(find({{"report"}}, "", false, StopToken([] { return true; })), std::nullopt);
    int calls = 0;
    // The cancel test runs after each member's scan: here after the second.
    EXPECT_EQ(find({{"report", "raport"}}, "", false, StopToken([&] { return ++calls == 2; })), std::nullopt);
    EXPECT_TRUE(find({{"report"}}, "", false, StopToken{}));
}

// Each row: entries below the home folder (in a subfolder when one is named), the groups, and the
// order the keys must give. The rows pit one field of the key against the next less important one.
TEST(CloseMatchKeys, OrderFollowsTheKeyFieldsByImportance) {
    struct Entry {
        std::string folder;  // below the home folder; empty: directly in it
        std::string name;
        int ageDays = 1;
        int copies = 1;
    };
    struct Case {
        const char* rule;
        Groups groups;
        std::vector<Entry> entries;
        std::vector<std::string> expected;  // "folder/name" or "name"
    };
    const Groups ninthMembers = {
        {"typed", "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india"}};
    const Groups capped = {{"qqa", "qqb", "qqc", "qqd", "qqe", "qqf", "qqg", "qqh", "qqi"}, {"zza", "zzb", "zzc"}};
    const std::vector<Case> cases = {
        {"a name shared by three entries comes after closeness",
         {{"report"}},
         {{"", "report", 1, 3}, {"", "xreport"}},
         {"xreport", "report", "report", "report"}},
        {"a name shared by two entries is not common yet",
         {{"report"}},
         {{"", "report", 1, 2}, {"", "xreport"}},
         {"report", "report", "xreport"}},
        {"inside a copy folder comes after closeness",
         {{"report"}},
         {{"backup", "report.pdf"}, {"", "sportreport.pdf"}},
         {"sportreport.pdf", "backup/report.pdf"}},
        {"a word found only in the folder path comes after a copy folder",
         {{"annual"}, {"report"}},
         {{"annual", "report.pdf"}, {"backup", "annual report.pdf"}},
         {"backup/annual report.pdf", "annual/report.pdf"}},
        {"closeness comes before age",
         {{"report"}},
         {{"", "report.pdf", 4000}, {"", "xreport.pdf", 1}},
         {"report.pdf", "xreport.pdf"}},
        {"age comes before length",
         {{"report"}},
         {{"", "report.pdf", 100}, {"", "report with a much longer name.pdf", 1}},
         {"report with a much longer name.pdf", "report.pdf"}},
        {"length comes before the id",
         {{"report"}},
         {{"", "report-longer.pdf"}, {"", "report.pdf"}},
         {"report.pdf", "report-longer.pdf"}},
        {"equal keys up to the id keep the index order",
         {{"report"}},
         {{"a", "report.pdf"}, {"b", "report.pdf"}},
         {"a/report.pdf", "b/report.pdf"}},
        // india (9th) at a word start scores 7, echo (5th) running on into a letter 8, hotel (8th)
        // inside a word 10.
        {"members from the ninth on score 7 at a word start and 10 inside a word",
         ninthMembers,
         {{"", "xhotel.txt"}, {"", "echox.txt"}, {"", "india.txt"}},
         {"india.txt", "echox.txt", "xhotel.txt"}},
        // 13 + 3 and 13 + 2 both stand at 15, so the shorter name wins.
        {"the closeness sum stops at 15",
         capped,
         {{"", "xqqiy zzc-longer.txt"}, {"", "xqqiy xzza.txt"}},
         {"xqqiy xzza.txt", "xqqiy zzc-longer.txt"}},
    };
    for (const Case& c : cases) {
        FileIndex index;
        test::addRoot(index, "/");
        const int32_t users = test::add(index, {.name = "Users", .in = 0, .folder = true, .mtime = yesterday});
        const int32_t home = test::add(index, {.name = "me", .in = users, .folder = true, .mtime = yesterday});
        std::map<std::string, int32_t> folders;
        for (const Entry& e : c.entries) {
            int32_t parent = home;
            if (!e.folder.empty()) {
                auto [at, added] = folders.try_emplace(e.folder, 0);
                if (added)
                    at->second = test::add(index, {.name = e.folder, .in = home, .folder = true, .mtime = yesterday});
                parent = at->second;
            }
            for (int i = 0; i < e.copies; ++i)
                test::add(index,
                          {.name = e.name, .in = parent, .mtime = now - static_cast<uint32_t>(e.ageDays) * 86'400});
        }
        const QueryFilters filters(SearchQuery("", false), index);
        const auto found = SearchEngine::closeMatches(c.groups, index, filters, {}, now);
        ASSERT_TRUE(found) << c.rule;
        std::vector<std::string> names;
        for (const int32_t id : *found) {
            const int32_t up = index.parent[static_cast<size_t>(id)];
            std::string shown;
            if (up != home) shown.append(index.name(up)).append("/");
            names.push_back(shown.append(index.name(id)));
        }
        EXPECT_EQ(names, c.expected) << c.rule;
    }
}

}  // namespace
}  // namespace zarvo
