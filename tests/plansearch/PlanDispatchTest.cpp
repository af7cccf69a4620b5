// Plans that ask for folders by what they hold, the dispatch of whole plans, and typed text that
// finds few names read as a description too.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HomeFixture.h"
#include "plansearch/Holdings.h"
#include "plansearch/PlanDispatch.h"
#include "search/SearchQuery.h"
#include "support/FakeTextSearch.h"

namespace zarvo {
namespace {

// gtest builds a new fixture for each test, so each one starts with a freshly filled model. The
// store behind AISearch::holdings() is not part of the fixture and outlives it.
class PlanDispatchTest : public ::testing::Test, protected test::HomeFixture {
protected:
    test::FakeTextSearch noTextSearch;
    // Holds the address of the fake above, so the order of the two matters: members are destroyed
    // in reverse, and this one has to go while the fake still lives.
    test::ScopedTextSearch installed{&noTextSearch};

    std::string pathOf(int32_t id) const {
        for (const auto& [path, known] : ids) {
            if (known == id) return path;
        }
        // The home folder itself has the empty path, so an unknown id gets a mark of its own that
        // no expected path equals.
        return "?";
    }
    static SearchPlan plan(const std::string& json) { return SearchPlan::decode(nlohmann::json::parse(json)); }
    const StopToken never;
};

TEST_F(PlanDispatchTest, FoldersThatHoldSuchFiles) {
    struct Case {
        std::string json;
        std::vector<std::string> folders;
        std::vector<int> counts;
        std::string labelEnd;
    };
    // Counts cover the files directly inside a folder: Documents has seven PDFs, and the two in
    // Documents/Invoices are not added to them. In the first case those two, march.pdf and
    // april.pdf, count through their folder's name, as their own names lack the word. In the last
    // case coreAfter is 1700000000 + 60 * 86400, the exact time of bill-electric.pdf, so the lower
    // bound is inclusive. Downloads moves up but keeps its count of 3: the core period orders
    // folders and does not filter files.
    const std::vector<Case> cases = {
        // The folder of the best file first.
        {R"({"names": [["invoice"]], "kinds": ["pdf"], "holds": true})",
         {"Documents", "Documents/Invoices"},
         {2, 2},
         "PDFs \u00B7 Best match first"},
        // No name words: the fullest folder first.
        {R"({"names": [], "kinds": ["pdf"], "holds": true})",
         {"Documents", "Downloads", "Documents/Invoices"},
         {7, 3, 2},
         "PDFs \u00B7 Fullest first"},
        // A file inside the core period lifts its folder above fuller ones.
        {R"({"names": [], "kinds": ["pdf"], "holds": true, "coreAfter": 1705184000, "coreBefore": 1705190000})",
         {"Downloads", "Documents", "Documents/Invoices"},
         {3, 7, 2},
         "PDFs \u00B7 Fullest first"},
    };
    for (const Case& c : cases) {
        const SearchPlan p = plan(c.json);
        const auto result = AISearch::run(p, model.reader(), never);
        ASSERT_TRUE(result) << c.json;
        EXPECT_EQ(paths(result->first), c.folders) << c.json;
        EXPECT_TRUE(result->second.ends_with(c.labelEnd)) << result->second;
        EXPECT_EQ(result->second.find("Folder names included"), std::string::npos);
        // The run has stored its counts under the plan's key by now. The guard ends with the
        // iteration, so the next run starts with the lock released.
        std::lock_guard<std::mutex> guard(AISearch::holdings().lock);
        const auto& stored = AISearch::holdings().byPlan.at(AISearch::holdingKey(p));
        for (size_t i = 0; i < c.folders.size(); ++i)
            EXPECT_EQ(stored.at(id(c.folders[i])).count, c.counts[i]) << c.json;
    }
}

TEST_F(PlanDispatchTest, TheTenthPlanEmptiesTheHoldings) {
    {
        // Entries left by earlier tests in the same process would shift the run that empties the
        // store. The inner block releases the lock before the first run.
        std::lock_guard<std::mutex> guard(AISearch::holdings().lock);
        AISearch::holdings().byPlan.clear();
    }
    for (int i = 0; i < 10; ++i) {
        // The plans differ only in "after", from 0 to 9, which lies before the time of every
        // fixture file, so each plan still finds the same files.
        const SearchPlan p =
            plan(R"({"names": [["invoice"]], "kinds": ["pdf"], "holds": true, "after": )" + std::to_string(i) + "}");
        ASSERT_TRUE(AISearch::run(p, model.reader(), never));
        std::lock_guard<std::mutex> guard(AISearch::holdings().lock);
        // The tenth run drops the older entries but keeps its own, so the holdings of a plan can
        // be looked up right after its run.
        if (i == 9) {
            EXPECT_EQ(AISearch::holdings().byPlan.size(), 1u);
        }
        EXPECT_TRUE(AISearch::holdings().byPlan.count(AISearch::holdingKey(p)));
    }
}

TEST_F(PlanDispatchTest, HoldingLabels) {
    struct Case {
        std::string kinds;
        int count;
        std::string label;
    };
    // A single kind names the files; several kinds, or none, fall back to "file" and "files".
    const std::vector<Case> cases = {
        {R"(["audio"])", 1, "1 audio file"}, {R"(["audio"])", 2, "2 audio"},        {R"(["pdf"])", 1, "1 PDF"},
        {R"(["pdf"])", 3, "3 PDFs"},         {R"(["pdf", "image"])", 5, "5 files"}, {R"([])", 1, "1 file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AISearch::holdingLabel(plan(R"({"names": [], "kinds": )" + c.kinds + "}"), c.count), c.label);
    }
}

TEST_F(PlanDispatchTest, AFalseHoldsRunsThePlainPlan) {
    const auto result =
        AISearch::run(plan(R"({"names": [["invoice"]], "kinds": ["pdf"], "holds": false})"), model.reader(), never);
    ASSERT_TRUE(result);
    // With holds set to true, the same names and kinds put the folder Documents first; here a file
    // leads.
    EXPECT_EQ(pathOf(result->first.front()), "Documents/invoice-march.pdf");
}

TEST_F(PlanDispatchTest, FewNamesAreFollowedByTheDescription) {
    struct Case {
        std::string text;
        bool sorted;
        std::string first;
        std::string hintStart;  // empty: the name search's own answer
        bool readable = true;  // may be read as a description at all
    };
    const std::vector<Case> cases = {
        {"plumber invoice", false, "Documents/plumber invoice 2023.pdf",
         "Few exact name matches \u00B7 Description matches follow: "},
        {"beach photos", false, "Pictures/beach holiday.jpg", "No exact name match \u00B7 Read as a description: "},
        // A sort, or a single word, keeps the name search's answer.
        {"invoice march", true, "Documents/invoice-march.pdf", ""},
        {"sunset", false, "Pictures/paintings/sunset.jpg", "", false},
    };
    for (const Case& c : cases) {
        const SearchQuery query(c.text, true);
        const std::optional<SortDescriptor> sort =
            c.sorted ? std::optional<SortDescriptor>(SortDescriptor{"name", true}) : std::nullopt;
        const auto names = SearchPipeline::search(query, sort, model.reader(), never);
        const auto result = SearchPipeline::standardSearch(c.text, query, sort, model.reader(), never);
        ASSERT_TRUE(names && result) << c.text;
        // The sorted "invoice march" still counts as readable: this check is given no sort, so it
        // is standardSearch that keeps the description out when there is one.
        EXPECT_EQ(SearchPipeline::mayReadAsDescription(c.text, query), c.readable) << c.text;
        ASSERT_FALSE(result->first.empty()) << c.text;
        EXPECT_EQ(pathOf(result->first.front()), c.first) << c.text;
        if (c.hintStart.empty()) {
            // Compares the ids and the hint together, so an added hint fails the case as much as
            // an added file.
            EXPECT_EQ(*result, *names) << c.text;
        } else {
            EXPECT_GT(result->first.size(), names->first.size()) << c.text;
            EXPECT_TRUE(result->second && result->second->starts_with(c.hintStart)) << result->second.value_or("-");
        }
    }
}

}  // namespace
}  // namespace zarvo
