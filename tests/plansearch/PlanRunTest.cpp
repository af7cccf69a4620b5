// Whole plan runs over a small home folder: the levels that drop the time, the place and the kind in
// turn, the folder step, date words, groupless orders, and runs that go stale part-way.

#include <filesystem>

#include <gtest/gtest.h>

#include "HomeFixture.h"
#include "plansearch/PlanRun.h"
#include "support/FakeTextSearch.h"

namespace zarvo {
namespace {

constexpr char timeIgnored[] = " \u00B7 No exact match, so the time is ignored";

class PlanRunTest : public ::testing::Test, protected test::HomeFixture {
protected:
    test::FakeTextSearch noTextSearch;
    test::ScopedTextSearch installed{&noTextSearch};

    static SearchPlan plan(const std::string& json) { return SearchPlan::decode(nlohmann::json::parse(json)); }

    AISearch::PlanResult run(const std::string& json) {
        const auto result = AISearch::runCore(plan(json), model, [] { return true; });
        EXPECT_TRUE(result) << json;
        return result.value_or(AISearch::PlanResult{});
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
         {"Documents/invoice-march.pdf", "Documents/plumber invoice 2023.pdf"}, timeIgnored},
        // No PDF in the downloads of this home: time and place go.
        {R"({"names": [["invoice"]], "kinds": ["pdf"], "place": "downloads"})",
         {"Documents/invoice-march.pdf", "Documents/plumber invoice 2023.pdf"},
         " \u00B7 No exact match, so the folder is ignored"},
        // No PDF called sunset: everything goes.
        {R"({"names": [["sunset"]], "kinds": ["pdf"], "after": 1, "before": 2, "timeLabel": "in 1970"})",
         {"Pictures/paintings/sunset.jpg"}, " \u00B7 No exact match, so the time and the file type are ignored"},
        // Date words find names of other times at level one; the date word between non-letters first.
        {R"({"names": [["report"]], "kinds": [], "after": 1, "before": 2, "timeLabel": "in 1970",
             "dateWords": ["2023"]})",
         {"Documents/report-2023.pdf", "Documents/x2023y report.txt"}, "In 1970"},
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

TEST_F(PlanRunTest, WithoutPlaceOrKindsNothingFoundKeepsThePlansOwnLabel) {
    const auto [found, label] = run(R"({"names": [["zebra"]], "kinds": [], "after": 1, "before": 2, "timeLabel": "in 1970"})");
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

// However late the run learns that its caller moved on, it answers the whole result or nothing.
TEST_F(PlanRunTest, AStaleRunGivesNothingNeverAPart) {
    const std::vector<std::string> plans = {
        R"({"names": [["invoice"]], "kinds": ["pdf"], "after": 1, "before": 2, "timeLabel": "in 1970"})",
        R"({"names": [["sunset"]], "kinds": ["pdf"], "after": 1, "before": 2, "dateWords": ["2023"]})",
        R"({"names": [["invoices"]], "kinds": []})",
    };
    for (const std::string& json : plans) {
        int calls = 0;
        const auto full = AISearch::runCore(plan(json), model, [&] { return ++calls, true; });
        ASSERT_TRUE(full);
        ASSERT_GT(calls, 0) << json;
        for (int k = 0; k <= calls; ++k) {
            int seen = 0;
            const auto result = AISearch::runCore(plan(json), model, [&] { return seen++ < k; });
            if (result) EXPECT_EQ(*result, *full) << json << " k=" << k;
            if (k < calls) EXPECT_FALSE(result) << json << " k=" << k;
        }
    }
}

}  // namespace
}  // namespace zarvo
