// Whole plan runs over a small home folder: the levels that drop the time, the place and the kind in
// turn, the folder step, date words, groupless orders, and runs that go stale part-way.

#include <algorithm>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HomeFixture.h"
#include "plansearch/PlanRun.h"
#include "plansearch/RankByGroups.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "search/TieOrder.h"
#include "support/FakeTextSearch.h"
#include "support/IndexBuilder.h"

namespace zarvo {
namespace {

constexpr char timeIgnored[] = " \u00B7 No exact match, so the time is ignored";

class PlanRunTest : public ::testing::Test, protected test::HomeFixture {
protected:
    test::FakeTextSearch noTextSearch;
    test::ScopedTextSearch installed{&noTextSearch};

    static SearchPlan plan(const std::string& json) { return SearchPlan::decode(nlohmann::json::parse(json)); }

    // The plan's run over the files as they stand now.
    AISearch::PlanResult run(const std::string& json) {
        files.installIn(model);
        const auto result = AISearch::runCore(plan(json), model.reader(), StopToken{});
        EXPECT_TRUE(result) << json;
        return result ? *result : AISearch::PlanResult{};
    }
};

TEST_F(PlanRunTest, EachLevelDropsOneMoreFacet) {
    // The place names a folder of the test's home, which the fixture index does not hold.
    std::filesystem::create_directories(home.dir().path() / "Downloads");
    struct Case {
        std::string json;
        std::vector<std::string> top;
        std::string labelEnd;
    };
    const std::vector<Case> cases = {
        // Nothing of the year 1970: the time goes first.
        {R"({"names": [["invoice"]], "kinds": ["pdf"], "after": 1, "before": 2, "timeLabel": "in 1970"})",
         {"Documents/invoice-march.pdf", "Documents/plumber invoice 2023.pdf"},
         timeIgnored},
        // No PDF in the downloads of this home: time and place go.
        {R"({"names": [["invoice"]], "kinds": ["pdf"], "place": "downloads"})",
         {"Documents/invoice-march.pdf", "Documents/plumber invoice 2023.pdf"},
         " \u00B7 No exact match, so the folder is ignored"},
        // No PDF called sunset: everything goes.
        {R"({"names": [["sunset"]], "kinds": ["pdf"], "after": 1, "before": 2, "timeLabel": "in 1970"})",
         {"Pictures/paintings/sunset.jpg"},
         " \u00B7 No exact match, so the time and the file type are ignored"},
        // Date words find names of other times at level one, between non-letters only.
        {R"({"names": [["report"]], "kinds": [], "after": 1, "before": 2, "timeLabel": "in 1970",
             "dateWords": ["2023"]})",
         {"Documents/report-2023.pdf"},
         "In 1970"},
    };
    for (const Case& c : cases) {
        const auto [found, label] = run(c.json);
        const std::vector<std::string> got = paths(found);
        ASSERT_GE(got.size(), c.top.size()) << c.json;
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<ptrdiff_t>(c.top.size())), c.top)
            << c.json;
        EXPECT_TRUE(label.ends_with(c.labelEnd)) << c.json << " -> " << label;
    }
}

// The date-word step finds names of other times only where a date word stands between non-letters,
// as the step that puts date hits first reads them: "mar" is no date inside "summary".
TEST_F(PlanRunTest, DateWordsCountOnlyBetweenNonLetters) {
    const int32_t documents = id("Documents");
    for (const char* name : {"summary invoice.pdf", "invoice marina.pdf", "invoice 2023x.pdf", "invoice_mar_3.pdf"})
        ids[std::string("Documents/") + name] =
            files.add({.name = name, .in = documents, .size = 100, .mtime = 1'700'000'000});
    const std::string march = R"("after": 1, "before": 2, "timeLabel": "from March 1970")";
    struct Case {
        std::string json;
        std::vector<std::string> found;
        std::string label;
    };
    const std::vector<Case> cases = {
        {R"({"names": [["invoice"]], "kinds": [], )" + march + R"(, "dateWords": ["march", "mar"]})",
         {"Documents/invoice-march.pdf", "Documents/invoice_mar_3.pdf"},
         "Searching names \u00B7 From March 1970"},
        {R"({"names": [["report"]], "kinds": [], "after": 1, "before": 2, "timeLabel": "in 1970",
             "dateWords": ["2023"]})",
         {"Documents/report-2023.pdf"},
         "Searching names \u00B7 In 1970"},
        // Nothing but look-alikes in the period's date words: the time is dropped, and the label says so.
        {R"({"names": [["summary"]], "kinds": [], )" + march + R"(, "dateWords": ["mar"]})",
         {"Documents/summary invoice.pdf"},
         std::string("Searching names") + timeIgnored},
    };
    for (const Case& c : cases) {
        const auto [found, label] = run(c.json);
        std::vector<std::string> got = paths(found);
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.found;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.json;
        EXPECT_EQ(label, c.label) << c.json;
    }
}

TEST_F(PlanRunTest, WithoutPlaceOrKindsNothingFoundKeepsThePlansOwnLabel) {
    const auto [found, label] =
        run(R"({"names": [["zebra"]], "kinds": [], "after": 1, "before": 2, "timeLabel": "in 1970"})");
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(label, "Searching names \u00B7 In 1970");
}

TEST_F(PlanRunTest, FilesInAMatchingFolderFollowTheNamedFiles) {
    const std::vector<std::string> got = paths(run(R"({"names": [["invoices"]], "kinds": []})").first);
    const auto at = [&](const std::string& path) { return std::find(got.begin(), got.end(), path) - got.begin(); };
    ASSERT_LT(at("Documents/Invoices/march.pdf"), static_cast<ptrdiff_t>(got.size()));
    ASSERT_LT(at("Documents/Invoices/april.pdf"), static_cast<ptrdiff_t>(got.size()));
    EXPECT_LT(at("Documents/einvoices.txt"), at("Documents/Invoices/march.pdf"));

    // Folders asked for: no folder step, and the folder is ranked like a file.
    EXPECT_EQ(paths(run(R"({"names": [["invoices"]], "kinds": ["folder"]})").first),
              std::vector<std::string>{"Documents/Invoices"});
}

// Inside the place, no folder holds the word; once the place is dropped, the folders anywhere do.
TEST_F(PlanRunTest, TheFolderStepWithoutThePlaceLooksEverywhere) {
    std::filesystem::create_directories(home.dir().path() / "Downloads");
    const auto [found, label] = run(R"({"names": [["invoices"]], "kinds": [], "place": "downloads"})");
    const std::vector<std::string> got = paths(found);
    EXPECT_NE(std::find(got.begin(), got.end(), "Documents/Invoices/march.pdf"), got.end());
    EXPECT_TRUE(label.ends_with(" \u00B7 No exact match, so the folder is ignored")) << label;
}

TEST_F(PlanRunTest, PlansWithoutNameWords) {
    const auto [largest, sizeLabel] = run(R"({"names": [], "kinds": ["pdf"], "size": "large"})");
    const std::vector<std::string> got = paths(largest);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
              (std::vector<std::string>{"Downloads/arivers-contract.pdf", "Downloads/ann rivers cv.pdf",
                                        "Downloads/bill-electric.pdf"}));

    // Nothing to search for but an order: no ids at once.
    const auto [newest, label] = run(R"({"names": [], "kinds": [], "recency": "newest"})");
    EXPECT_TRUE(newest.empty());
    EXPECT_EQ(label, "Newest first");

    // Single letters are no words; a head pointing at their group boosts nothing.
    const auto [dropped, droppedLabel] = run(R"({"names": [["a"], ["invoice"]], "kinds": ["pdf"], "head": 0})");
    EXPECT_EQ(paths(dropped).front(), "Documents/invoice-march.pdf");
}

// Without name words a size or recency order decides alone: noisy entries last, then (for recency)
// plausible times first, then the size or time, then the tie order, whatever order the searches
// found them in. Ties, sizes past 32 bits and below 0, and times outside the plausible range included.
TEST_F(PlanRunTest, GrouplessOrdersFollowTheirKeysThenTheTieOrder) {
    FileIndex& index = files.index();
    const auto set = [&](const std::string& path, int64_t size, uint32_t mtime) {
        index.size[static_cast<size_t>(id(path))] = size;
        index.mtime[static_cast<size_t>(id(path))] = mtime;
    };
    set("Documents/Invoices/march.pdf", 5'000'000'000, 100);  // before 1990
    set("Documents/Invoices/april.pdf", 5'000'000'000, 4'000'000'000u);  // far ahead
    set("Documents/invoice-march.pdf", -1, 1'700'000'000);
    set("Documents/invoicing-2023.pdf", 1000, 1'700'000'000);
    set("Documents/plumber invoice 2023.pdf", 1000, 1'700'000'000);
    set("Downloads/bill-electric.pdf", 1000, 1'800'000'000);
    index.flags[static_cast<size_t>(id("Documents/report-2023.pdf"))] |= EntryFlag::noisy;
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    const auto noisy = [&](int32_t e) { return (index.flags[static_cast<size_t>(e)] & EntryFlag::noisy) != 0; };
    for (const char* order :
         {R"("size": "large")", R"("size": "small")", R"("recency": "newest")", R"("recency": "oldest")"}) {
        const std::string json = std::string(R"({"names": [], "kinds": ["pdf"], )") + order + "}";
        const SearchPlan parsed = plan(json);
        const std::vector<int32_t> got = run(json).first;
        ASSERT_GE(got.size(), 8u) << json;
        std::vector<int32_t> expected = got;
        std::sort(expected.begin(), expected.end(),
                  [&](int32_t a, int32_t b) { return TieOrder::before(index, a, b); });
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            if (noisy(a) != noisy(b)) return !noisy(a);
            const auto at = [](int32_t e) { return static_cast<size_t>(e); };
            if (parsed.size) {
                const int64_t sa = index.size[at(a)], sb = index.size[at(b)];
                return *parsed.size == "large" ? sa > sb : sa < sb;
            }
            const uint32_t ta = index.mtime[at(a)], tb = index.mtime[at(b)];
            const bool pa = AISearch::isPlausibleTime(ta, now), pb = AISearch::isPlausibleTime(tb, now);
            if (pa != pb) return pa;
            return *parsed.recency == "newest" ? ta > tb : ta < tb;
        });
        EXPECT_EQ(paths(got), paths(expected)) << json;
    }
}

// With a core period its files come first, each part in the order's own sequence; sizes at both ends
// of 64 bits too.
TEST_F(PlanRunTest, GrouplessOrdersPutTheCorePeriodFirst) {
    Settings::d().setBool(SettingsKey::indexSystem, true);  // noisy entries are found too, after the others
    FileIndex& index = files.index();
    const auto at = [&](const std::string& path) { return static_cast<size_t>(id(path)); };
    for (const char* path : {"Documents/report-2023.pdf", "Documents/invoice-march.pdf"})
        index.flags[at(path)] |= EntryFlag::noisy;
    index.mtime[at("Documents/painter quote.pdf")] = 4'000'000'000u;  // far ahead
    const uint32_t coreAfter = 1'700'000'000u + 20 * 86'400u, coreBefore = 1'700'000'000u + 41 * 86'400u;
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    const auto noisy = [&](int32_t e) { return (index.flags[static_cast<size_t>(e)] & EntryFlag::noisy) != 0; };
    const auto inCore = [&](int32_t e) {
        const uint32_t t = index.mtime[static_cast<size_t>(e)];
        return t >= coreAfter && t <= coreBefore;
    };
    index.mtime[at("Documents/Invoices/march.pdf")] = coreAfter;  // the core's bounds are inside it
    for (const bool widest : {false, true}) {
        if (widest) {
            index.size[at("Documents/invoicing-2023.pdf")] = INT64_MIN;
            index.size[at("Downloads/bill-electric.pdf")] = INT64_MAX;
        }
        for (const char* order :
             {R"("size": "large")", R"("size": "small")", R"("recency": "newest")", R"("recency": "oldest")"}) {
            const std::string json = std::string(R"({"names": [], "kinds": ["pdf"], "coreAfter": )") +
                                     std::to_string(coreAfter) + R"(, "coreBefore": )" + std::to_string(coreBefore) +
                                     ", " + order + "}";
            const SearchPlan parsed = plan(json);
            const std::vector<int32_t> got = run(json).first;
            ASSERT_GE(got.size(), 8u) << json;
            std::vector<int32_t> expected = got;
            std::sort(expected.begin(), expected.end(),
                      [&](int32_t a, int32_t b) { return TieOrder::before(index, a, b); });
            std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
                if (inCore(a) != inCore(b)) return inCore(a);
                if (noisy(a) != noisy(b)) return !noisy(a);
                if (parsed.size) {
                    const int64_t sa = index.size[static_cast<size_t>(a)], sb = index.size[static_cast<size_t>(b)];
                    return *parsed.size == "large" ? sa > sb : sa < sb;
                }
                const uint32_t ta = index.mtime[static_cast<size_t>(a)], tb = index.mtime[static_cast<size_t>(b)];
                const bool pa = AISearch::isPlausibleTime(ta, now), pb = AISearch::isPlausibleTime(tb, now);
                if (pa != pb) return pa;
                return *parsed.recency == "newest" ? ta > tb : ta < tb;
            });
            EXPECT_EQ(paths(got), paths(expected)) << json << (widest ? " with the widest sizes" : "");
            EXPECT_TRUE(inCore(got.front())) << json;
        }
    }
}

// Told how many ids it may use, a run without name words stops once it has more; one with name
// words runs in full, since its ranking may drop ids.
TEST_F(PlanRunTest, ARunWithALimitStopsPastIt) {
    const std::string pdfs = R"({"names": [], "kinds": ["pdf"]})";
    const std::vector<int32_t> all = run(pdfs).first;
    ASSERT_GE(all.size(), 8u);
    const StopToken never;
    for (const size_t atMost : {size_t{0}, size_t{3}, all.size() - 1, all.size(), all.size() + 5}) {
        const auto limited = AISearch::runCore(plan(pdfs), model.reader(), never, atMost);
        ASSERT_TRUE(limited);
        if (atMost >= all.size()) {
            EXPECT_EQ(limited->first, all) << atMost;
        } else {
            EXPECT_GT(limited->first.size(), atMost);
            EXPECT_TRUE(std::all_of(limited->first.begin(), limited->first.end(), [&](int32_t e) {
                return std::find(all.begin(), all.end(), e) != all.end();
            })) << atMost;
        }
    }
    const std::string named = R"({"names": [["invoice"]], "kinds": []})";
    const auto first = AISearch::runCore(plan(named), model.reader(), never, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, run(named));
}

// However late the run learns that its caller moved on, it answers the whole result or nothing.
// Each level that finds nothing searches the content again with a facet less; the text search's
// answer for the text stands for the whole run, and the next run asks again.
TEST_F(PlanRunTest, TheTextSearchIsAskedOnceARunForItsContent) {
    const std::string json = R"({"names": [], "kinds": ["pdf"], "content": "stamp duty"})";
    const auto [found, label] = run(json);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(label.ends_with(" \u00B7 No exact match, so the file type is ignored")) << label;
    EXPECT_EQ(noTextSearch.requests().size(), 1u);
    run(json);
    EXPECT_EQ(noTextSearch.requests().size(), 2u);
}

TEST_F(PlanRunTest, AStaleRunGivesNothingNeverAPart) {
    const std::vector<std::string> plans = {
        R"({"names": [["invoice"]], "kinds": ["pdf"], "after": 1, "before": 2, "timeLabel": "in 1970"})",
        R"({"names": [["sunset"]], "kinds": ["pdf"], "after": 1, "before": 2, "dateWords": ["2023"]})",
        R"({"names": [["invoices"]], "kinds": []})",
    };
    for (const std::string& json : plans) {
        int calls = 0;
        const auto full = AISearch::runCore(plan(json), model.reader(), StopToken([&] { return ++calls, false; }));
        ASSERT_TRUE(full);
        ASSERT_GT(calls, 0) << json;
        for (int k = 0; k <= calls; ++k) {
            int seen = 0;
            const auto result = AISearch::runCore(plan(json), model.reader(), StopToken([&] { return seen++ >= k; }));
            if (result) {
                EXPECT_EQ(*result, *full) << json << " k=" << k;
            }
            if (k < calls) {
                EXPECT_FALSE(result) << json << " k=" << k;
            }
        }
    }
}

}  // namespace
}  // namespace zarvo
