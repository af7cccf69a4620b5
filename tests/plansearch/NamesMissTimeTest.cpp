// Plans whose named files all lie outside their time: the named files of other dates come first,
// then the files of the period, and the label says so.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HomeFixture.h"
#include "plansearch/NamesMissTime.h"
#include "support/FakeTextSearch.h"

namespace zarvo {
namespace {

// Days 60 to 66 after the fixture's first day: the downloads and nothing else.
constexpr char period[] = R"("after": 1705184000, "before": 1705702400)";

class NamesMissTimeTest : public ::testing::Test, protected test::HomeFixture {
protected:
    test::FakeTextSearch noTextSearch;
    test::ScopedTextSearch installed{&noTextSearch};

    AISearch::PlanResult run(const std::string& json) {
        const SearchPlan plan = SearchPlan::decode(nlohmann::json::parse(json));
        const StopToken never;
        const auto core = AISearch::runCore(plan, model.reader(), never);
        EXPECT_TRUE(core);
        return AISearch::byTimeWhenNamesMiss(plan, core->first, core->second, model.reader(), never);
    }
};

TEST_F(NamesMissTimeTest, NamedFilesOfOtherDatesThenThePeriod) {
    struct Case {
        std::string json;
        std::vector<std::string> top;
        std::string label;
    };
    const std::string p = period;
    const std::vector<Case> cases = {
        {R"({"names": [["invoice"]], "kinds": [], "timeLabel": "in january", )" + p + "}",
         {"Projects/zarvo/invoice_test.cpp", "Documents/invoice-march.pdf"},
         "No invoice in january \u00B7 Other dates first, then files in january"},
        // No file of any date is named so: the period's files alone, the two that rank equal (names
        // of one length, days apart) in the tie order.
        {R"({"names": [["zebra"]], "kinds": ["pdf"], "timeLabel": "in january", )" + p + "}",
         {"Downloads/ann rivers cv.pdf", "Downloads/bill-electric.pdf"},
         "No zebra in january \u00B7 PDFs in january"},
        {R"({"names": [["zebra"]], "kinds": ["folder", "pdf"], )" + p + "}",
         {"Downloads/ann rivers cv.pdf", "Downloads/bill-electric.pdf"},
         "No zebra that time \u00B7 Folders or PDFs that time"},
        // A named file in the period leaves the run alone.
        {R"({"names": [["bill"]], "kinds": [], "timeLabel": "in january", )" + p + "}",
         {"Downloads/bill-electric.pdf"},
         "Searching names \u00B7 In january"},
        // Without a time there is nothing to miss.
        {R"({"names": [["invoice"]], "kinds": ["pdf"]})",
         {"Documents/invoice-march.pdf"},
         "Searching names \u00B7 PDFs"},
    };
    for (const Case& c : cases) {
        const auto [found, label] = run(c.json);
        const std::vector<std::string> got = paths(found);
        ASSERT_GE(got.size(), c.top.size()) << c.json;
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<ptrdiff_t>(c.top.size())), c.top)
            << c.json;
        EXPECT_EQ(label, c.label) << c.json;
    }
}

TEST_F(NamesMissTimeTest, ThePeriodFilesFollowTheNamedOnes) {
    const auto [found, label] =
        run(R"({"names": [["invoice"]], "kinds": [], "timeLabel": "in january", )" + std::string(period) + "}");
    const std::vector<std::string> got = paths(found);
    const auto at = [&](const std::string& path) { return std::find(got.begin(), got.end(), path) - got.begin(); };
    for (const char* dated : {"Downloads/bill-electric.pdf", "Downloads/setup.dmg", "Downloads/rivers trip.jpg"}) {
        ASSERT_LT(at(dated), static_cast<ptrdiff_t>(got.size())) << dated;
        EXPECT_LT(at("Documents/plumber invoice 2023.pdf"), at(dated)) << dated;
    }
}

}  // namespace
}  // namespace zarvo
