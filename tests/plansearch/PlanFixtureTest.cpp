// Hand-written plans over a small home folder: the plan's query, its name search, the ranking by
// groups and the label, as one level of a plan run puts them together.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HomeFixture.h"
#include "plansearch/PlanLabels.h"
#include "plansearch/PlanQuery.h"
#include "plansearch/PreparedGroups.h"
#include "plansearch/RankByGroups.h"
#include "plansearch/SearchPipeline.h"
#include "support/FakeTextSearch.h"

namespace zarvo {
namespace {

class PlanFixtureTest : public ::testing::Test, protected test::HomeFixture {
protected:
    test::FakeTextSearch noTextSearch;
    test::ScopedTextSearch installed{&noTextSearch};

    struct Answer {
        std::vector<std::string> paths;  // below the home folder, best first
        std::string label;
    };

    Answer run(const std::string& json, const AISearch::GroupRanking& how = {}) {
        const SearchPlan plan = SearchPlan::decode(nlohmann::json::parse(json));
        const std::vector<AISearch::PreparedGroup> prepared = AISearch::prepareGroups(plan);
        std::vector<std::vector<std::string>> words;
        std::vector<std::vector<bool>> own;
        for (const auto& group : prepared) {
            words.push_back(group.words);
            own.push_back(group.own);
        }
        const SearchQuery query = AISearch::query(plan, words, plan.content, {}, model.reader().leavesOutNoisy());
        const auto found = SearchPipeline::search(query, std::nullopt, model.reader(), StopToken{});
        EXPECT_TRUE(found);
        AISearch::GroupRanking ranking = how;
        ranking.mine = plan.mine.value_or(false);
        const std::vector<int32_t> ranked = AISearch::rankByGroups(found ? found->first : std::vector<int32_t>{}, words,
                                                                   own, ranking, model.reader(), 1'710'000'000);
        Answer answer{{}, AISearch::describe(plan, {}, false)};
        for (const int32_t id : ranked) {
            for (const auto& [path, known] : ids) {
                if (known == id) answer.paths.push_back(path);
            }
        }
        return answer;
    }
};

TEST_F(PlanFixtureTest, PlansGiveTheirTopFilesAndLabels) {
    struct Case {
        std::string json;
        std::vector<std::string> top;
        std::string label;
    };
    const std::vector<Case> cases = {
        // Added words rank after the user's own; the hidden and package copies stay out.
        {R"({"names": [["invoice", "invoices", "bill"]], "own": [2], "kinds": ["pdf"]})",
         {"Documents/invoice-march.pdf", "Documents/plumber invoice 2023.pdf", "Downloads/bill-electric.pdf"},
         "Searching names and similar words \u00B7 PDFs"},
        // Whole words first, then the word inside longer ones, the folder after the files of its score.
        {R"({"names": [["invoice"]], "kinds": []})",
         {"Projects/zarvo/invoice_test.cpp", "Documents/invoice-march.pdf", "Documents/plumber invoice 2023.pdf",
          "Documents/invoicedraft.txt", "Documents/einvoices.txt", "Documents/Invoices"},
         "Searching names"},
        // The user's own CV first.
        {R"({"names": [["cv"]], "kinds": [], "mine": true})",
         {"Downloads/ann rivers cv.pdf", "Downloads/William Smith CV.docx"},
         "Searching names"},
        // Look-alikes: the folder of paintings after the file of equal score, the added painter last.
        {R"({"names": [["painting", "paintings", "painter"]], "own": [2], "kinds": []})",
         {"Documents/painting class.pdf", "Pictures/paintings", "Documents/painter quote.pdf"},
         "Searching names and similar words"},
        {R"({"names": [["report"]], "kinds": ["pdf"], "after": 1700000000, "before": 1701000000, "timeLabel": "in november"})",
         {"Documents/report-2023.pdf"},
         "Searching names \u00B7 PDFs \u00B7 In november"},
        // A type word: a Keynote file is found by what its extension stands for.
        {R"({"names": [["zarvo", "keynote"]], "own": [1], "kinds": []})",
         {"Projects/zarvo", "Projects/zarvo/keynote.key"},
         "Searching names and similar words"},
    };
    for (const Case& c : cases) {
        const Answer answer = run(c.json);
        EXPECT_EQ(answer.paths, c.top) << c.json;
        EXPECT_EQ(answer.label, c.label) << c.json;
    }
}

// An own count from outside is clamped to its group: too large, every word is the user's own; below
// zero, none is, and names that hold the words only inside longer words are dropped.
TEST_F(PlanFixtureTest, OwnCountsFromOutsideAreClamped) {
    const Answer all = run(R"({"names": [["invoice"]], "own": [99], "kinds": ["document"]})");
    EXPECT_EQ(all.paths, (std::vector<std::string>{"Documents/invoice-march.pdf", "Documents/plumber invoice 2023.pdf",
                                                   "Documents/invoicedraft.txt", "Documents/einvoices.txt"}));
    const Answer none = run(R"({"names": [["invoice"]], "own": [-4], "kinds": ["document"]})");
    EXPECT_EQ(none.paths,
              (std::vector<std::string>{"Documents/invoice-march.pdf", "Documents/plumber invoice 2023.pdf"}));
}

}  // namespace
}  // namespace zarvo
