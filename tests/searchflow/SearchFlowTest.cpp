// The windows' search flow without a window: what each search and each step reports, on a manual
// clock and a main queue the test drains, and that nothing stale is ever reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "index/IndexKeeper.h"
#include "plansearch/RulesPlan.h"
#include "searchflow/FlowHome.h"
#include "searchflow/SearchFlow.h"
#include "support/FakeTextSearch.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using State = SearchFlow::State;

// The rest time given to the flow. Tests step to either side of it on the manual clock: 499 ms
// must start nothing, the 500th must.
constexpr Duration pause = std::chrono::milliseconds(500);

// Runs one SearchFlow on the home's queues and timers and appends each report to `states`. That
// list is never cleared, so a test notes its size first and looks from there on.
class FlowTest : public test::FlowHome {
protected:
    // Switches have to come through the constructor: FlowHome sets them after `none` has unset
    // them all and before it builds the model.
    explicit FlowTest(const test::Switches& switches = {}) : FlowHome(switches) {}
    // The order matters. The flow goes first, while `states`, which its callback fills, still
    // exists. Then the held steps run to their end, and settling runs what they posted while the
    // model is still there.
    ~FlowTest() override {
        flow.reset();
        steps.release();
        settle();
    }

    void SetUp() override { start(steps.starter()); }

    // Replaces the flow of SetUp when a test calls it again, for instance with a starter that
    // refuses tasks.
    void start(std::function<bool(Task)> starter) {
        flow = SearchFlow::make({model().reader(),
                                 model().searchQueue(),
                                 model().contentQueue(),
                                 standalone->main,
                                 standalone->timers,
                                 {},
                                 std::move(starter)},
                                {pause}, [this](const State& state) { states.push_back(state); });
    }

    SearchFlow::Request request(const std::string& text) const {
        return SearchFlow::Request(text, SearchQuery(text, true));
    }

    // Runs the main queue until a state of the kind has been reported since `from`.
    template <class Kind>
    const Kind* waitFor(size_t from = 0) {
        // Answers a pointer into `states`, so it holds only until a further report makes the
        // vector grow and move its elements. The scan starts at `from`, so the earliest match
        // after that point wins.
        const auto seen = [&]() -> const Kind* {
            for (size_t i = from; i < states.size(); ++i)
                if (const Kind* state = std::get_if<Kind>(&states[i])) return state;
            return nullptr;
        };
        standalone->main.runUntil([&] { return seen() != nullptr; }, 20s);
        // Looks again instead of trusting the wait: if that gave up after its 20 seconds this is
        // null, which is why callers assert the result before they use it.
        return seen();
    }
    // Without waiting.
    template <class Kind>
    bool reported(size_t from) const {
        // `from` must be no larger than `states.size()`. A size noted earlier in the test
        // qualifies, since the list only grows.
        return std::any_of(states.begin() + std::ptrdiff_t(from), states.end(),
                           [](const State& s) { return std::holds_alternative<Kind>(s); });
    }
    template <class Kind>
    size_t count() const {
        // Counts over the whole test, not from a position, so it also catches a report that came
        // earlier than expected.
        return size_t(std::count_if(states.begin(), states.end(),
                                    [](const State& s) { return std::holds_alternative<Kind>(s); }));
    }

    std::shared_ptr<SearchFlow> flow;
    std::vector<State> states;
};

TEST_F(FlowTest, OnlyTheNewestSearchIsEverReported) {
    // Each older search has answered on the search queue, and its report waits on the main queue.
    const auto answered = [&] { return test::eventually([&] { return model().searchQueue().idle(); }); };
    flow->search(request("invoice"));
    flow->search(request("report"));  // stale before it runs
    // Polls without draining the main queue. Draining here would deliver the older answers before
    // the newer search makes them stale, and the test would prove nothing.
    ASSERT_TRUE(answered());
    flow->search(request("bill"));
    const auto* found = waitFor<SearchFlow::Found>();
    ASSERT_TRUE(found);
    EXPECT_EQ(names(found->ids), std::vector<std::string>{"bill march.pdf"});
    settle();
    EXPECT_EQ(count<SearchFlow::Found>(), 1u) << "an earlier search was reported too";

    // Cancelled, or with its flow gone, a search answers nothing.
    flow->search(request("invoice"));
    ASSERT_TRUE(answered());
    // The answer is already worked out and only its delivery is outstanding, so cancelling has to
    // stop a report that is waiting on the main queue.
    flow->cancel();
    settle();
    flow->search(request("invoice"));
    ASSERT_TRUE(answered());
    // Same moment as for the cancel, but now the waiting report outlives its flow and must neither
    // reach it nor call back.
    flow.reset();
    settle();
    // Still the one from "bill": neither of the last two searches added to it.
    EXPECT_EQ(count<SearchFlow::Found>(), 1u);
}

TEST_F(FlowTest, AFewPlainWordsAreReadAsADescriptionTooAfterTheirNames) {
    // No file name holds both words: "march" is in the bill's name and "invoice" in three others.
    // The request sets no description, so the flow itself has to try the words as one.
    flow->search(request("march invoice"));
    const auto* found = waitFor<SearchFlow::Found>();
    ASSERT_TRUE(found);
    ASSERT_FALSE(found->ids.empty());
    EXPECT_TRUE(found->hint && found->hint->starts_with("No exact name match")) << found->hint.value_or("");
}

TEST_F(FlowTest, APlanRunPutsThePicksFirstUnlessTheUserSorts) {
    const SearchPlan plan = AISearch::rulesPlan("invoice", model().reader());
    // Last of the three invoices by name, so a pick that moves it to the front shows clearly
    // against the ascending order.
    const int32_t last = ids["invoice scan.pdf"];
    const struct {
        const char* what;
        std::optional<SortDescriptor> sort;
        std::vector<int32_t> picks;
        // The names the answer must begin with. Rows after them are not compared.
        std::vector<std::string> first;
    } cases[] = {
        {"picks first", std::nullopt, {last}, {"invoice scan.pdf"}},
        {"sorted by name, picks in their place",
         SortDescriptor{"name", true},
         {last},
         {"invoice 0.pdf", "invoice 1.pdf", "invoice scan.pdf"}},
        {"sorted by name descending",
         SortDescriptor{"name", false},
         {},
         {"invoice scan.pdf", "invoice 1.pdf", "invoice 0.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SearchFlow::Request asked = request("invoice");
        asked.plan = plan;
        asked.sort = c.sort;
        asked.picks = c.picks;
        // Reports of the earlier cases are still in `states`; without this position the wait would
        // return the first case's answer at once.
        const size_t from = states.size();
        flow->search(std::move(asked));
        const auto* found = waitFor<SearchFlow::Found>(from);
        ASSERT_TRUE(found);
        const std::vector<std::string> shown = names(found->ids);
        ASSERT_GE(shown.size(), c.first.size());
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + std::ptrdiff_t(c.first.size())), c.first);
    }
}

TEST_F(FlowTest, DescribedFilesGoFirstAndStayWithinTheScope) {
    const struct {
        std::optional<std::string> scope;
        // The files expected in the leading, described group, as a set because their order among
        // themselves is not checked.
        std::set<std::string> described;
    } cases[] = {
        {std::nullopt, {"invoice 0.pdf", "invoice 1.pdf", "invoice scan.pdf"}},
        {"/home/ann/Documents", {"invoice 0.pdf", "invoice 1.pdf"}},
        {"/home/ann/Documents/", {"invoice 0.pdf", "invoice 1.pdf"}},
        {"/home/ann/Docs", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope.value_or("no scope"));
        SearchFlow::Request asked = request("invoice");
        asked.description = "invoice";
        asked.scope = c.scope;
        const size_t from = states.size();
        flow->search(std::move(asked));
        const auto* found = waitFor<SearchFlow::Found>(from);
        ASSERT_TRUE(found);
        const std::vector<std::string> shown = names(found->ids);
        // The scope narrows the described group, not the name matches. With Documents as scope,
        // invoices 0 and 1 lead and the scan from Photos is the third row.
        ASSERT_EQ(shown.size(), 3u) << "the names outside the scope still follow";
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.begin() + std::ptrdiff_t(c.described.size())),
                  c.described);
        // Drops whatever this described search still has pending, so that it cannot report into
        // the next case.
        flow->cancel();
    }
}

class ContentFlow : public FlowTest {
protected:
    test::FakeTextSearch mentions{{"/home/ann/Documents/letter.docx"}};
    // Declared after `mentions`, whose address it takes, so that it is destroyed first.
    test::ScopedTextSearch installed{&mentions};
};

TEST_F(ContentFlow, MentioningFilesFollowAMomentLaterOnlyForAPlainCurrentSearch) {
    const struct {
        const char* what;
        std::optional<SortDescriptor> sort;
        std::optional<std::string> scope;
        bool newerSearch;
        bool reported;
    } cases[] = {
        {"plain", std::nullopt, std::nullopt, false, true},
        {"within the folder", std::nullopt, "/home/ann/Documents", false, true},
        {"every mention outside the folder", std::nullopt, "/home/ann/Photos", false, false},
        {"sorted by the user", SortDescriptor{"name", true}, std::nullopt, false, false},
        {"a newer search before the delay", std::nullopt, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SearchFlow::Request asked = request("stamp duty");
        asked.sort = c.sort;
        asked.scope = c.scope;
        const size_t from = states.size();
        flow->search(std::move(asked));
        ASSERT_TRUE(waitFor<SearchFlow::Found>(from));
        // Waiting for the names moved no time, as the manual clock moves only here. This stops 10
        // ms short of the delay and the second advance lands exactly on it.
        advance(ContentMatches::delay - 10ms);
        EXPECT_FALSE(reported<SearchFlow::ContentFound>(from)) << "before the delay";
        // This search is itself just 10 ms old at the check below, so a mention reported there
        // could only be the older search's.
        if (c.newerSearch) flow->search(request("bill"));
        advance(10ms);
        if (!c.reported) {
            EXPECT_FALSE(reported<SearchFlow::ContentFound>(from));
            // The next case notes its position in `states` after this, so nothing left pending
            // here may report later and be counted there.
            flow->cancel();
            continue;
        }
        const auto* content = waitFor<SearchFlow::ContentFound>(from);
        ASSERT_TRUE(content);
        // Neither word is in any file name of the home, so the letter can come only from the text
        // search.
        EXPECT_EQ(names(content->found.extra), std::vector<std::string>{"letter.docx"});
        EXPECT_EQ(content->words, (std::vector<std::string>{"stamp", "duty"}));
    }
}

// The model steps a description's search arms, with other words from the environment and no
// model to judge the files.
class ModelStepsFlow : public FlowTest {
protected:
    // Gives "invoice" the other word "bill", so a refinement can find a file whose name lacks the
    // word typed.
    ModelStepsFlow() : FlowTest({{"TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})"}}) {}

    // Waits for the search's names; answers where its states begin.
    size_t describedSearch(const std::string& text) {
        const size_t from = states.size();
        SearchFlow::Request asked = request(text);
        asked.description = text;
        flow->search(std::move(asked));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has one to return.
        EXPECT_TRUE(waitFor<SearchFlow::Found>(from));
        return from;
    }
};

TEST_F(ModelStepsFlow, RefinementStartsOnlyOnceTheTextHasRestedAndShowsTheOtherWordsResults) {
    describedSearch("invoice pdf");
    advance(pause - 1ms);
    EXPECT_EQ(count<SearchFlow::Working>(), 0u);
    advance(1ms);
    const auto* working = waitFor<SearchFlow::Working>();
    // The step is still held at this point, so Working is reported when the step is handed over,
    // not when it runs.
    ASSERT_TRUE(working);
    EXPECT_EQ(working->step, SearchFlow::Working::Step::refining);
    EXPECT_EQ(working->progress, "Finding similar words\u2026");

    const size_t from = states.size();
    steps.release();
    const auto* refined = waitFor<SearchFlow::Found>(from);
    ASSERT_TRUE(refined);
    EXPECT_EQ(refined->suggested, std::vector<std::string>{"bill"});
    const std::vector<std::string> shown = names(refined->ids);
    // "bill march.pdf" does not contain "invoice"; it is here through the suggested word.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "bill march.pdf"), shown.end());
    ASSERT_TRUE(waitFor<SearchFlow::Refined>(from));
    // No model to judge with: the steps end there.
    EXPECT_TRUE(waitFor<SearchFlow::StepsEnded>(from));
}

TEST_F(ModelStepsFlow, ANewerSearchDropsTheArmedAndTheRunningSteps) {
    describedSearch("invoice pdf");
    advance(pause - 1ms);
    // Comes at 499 ms, with the older steps 1 ms from due. This request has no description and
    // arms none of its own, so any Working after the next advance would be the older search's.
    flow->search(request("bill"));
    advance(pause);
    EXPECT_EQ(count<SearchFlow::Working>(), 0u) << "armed steps of an older search ran";

    const size_t armed = describedSearch("invoice pdf");
    advance(pause);
    ASSERT_TRUE(waitFor<SearchFlow::Working>(armed));
    const size_t from = states.size();
    // Here the step has already been handed over and cannot be taken back. It runs to its end on
    // release, and its results have to be dropped when they arrive.
    flow->search(request("bill"));
    steps.release();
    settle();
    // Only the step's own kinds of report are ruled out, since the newer search rightly adds its
    // names to the same stretch.
    for (size_t i = from; i < states.size(); ++i)
        EXPECT_FALSE(std::holds_alternative<SearchFlow::Refined>(states[i]) ||
                     std::holds_alternative<SearchFlow::StepsEnded>(states[i]))
            << "a stale step reported";
}

// Reading a description, under each developer switch.
struct DescribeCase {
    const char* what;
    std::vector<std::pair<const char*, std::optional<std::string>>> switches;
    // Groups of names. The test compares the number of groups and the first name of the first
    // group.
    std::vector<std::vector<std::string>> planNames;
    bool refined;
    // None means that no picks are reported and the steps simply end. Zero differs: a Picked
    // report still comes, with an empty list.
    std::optional<size_t> developerPicks;
};

class DescribeFlow : public FlowTest, public ::testing::WithParamInterface<DescribeCase> {
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so the switches can be read
    // from it this early.
    DescribeFlow() : FlowTest(GetParam().switches) {}
};

TEST_P(DescribeFlow, ReadsThePlanThenRefinesAndPicksAsTheSwitchesSay) {
    const DescribeCase& c = GetParam();
    ASSERT_TRUE(flow->describe("invoice"));
    EXPECT_TRUE(states.empty()) << "reported before the step ran";
    steps.release();
    const auto* read = waitFor<SearchFlow::PlanRead>();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->plan.names.size(), c.planNames.size());
    if (!c.planNames.empty()) {
        EXPECT_EQ(read->plan.names.front().front(), c.planNames.front().front());
    }
    // A step's report, run on the main queue, may hand over the next step, which is then held in
    // turn. Hence release and settle twice, for up to two steps after the plan; a release with
    // nothing waiting does no harm.
    steps.release();
    settle();
    steps.release();
    settle();
    EXPECT_EQ(count<SearchFlow::Refined>(), c.refined ? 1u : 0u);
    if (c.developerPicks) {
        const auto* picked = waitFor<SearchFlow::Picked>();
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->by, SearchFlow::Picked::By::developer);
        EXPECT_EQ(picked->picks.size(), *c.developerPicks);
    } else {
        EXPECT_TRUE(waitFor<SearchFlow::StepsEnded>());
    }
}

// The text read is "invoice" each time. Its plan matches three files, so "+99" fake picks come to
// 3 and "-1" to 0, while the developer's plan replaces the words read with "bill".
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeFlow,
    ::testing::Values(
        DescribeCase{"no switch, no model", {}, {{"invoice"}}, false, std::nullopt},
        DescribeCase{"the developer's plan",
                     {{"TOVRICK_AI_PLAN", R"({"names": [["bill"]], "kinds": []})"}},
                     {{"bill"}},
                     false,
                     std::nullopt},
        DescribeCase{
            "other words", {{"TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})"}}, {{"invoice"}}, true, std::nullopt},
        DescribeCase{"two fake picks", {{"TOVRICK_FAKE_PICKS", "2"}}, {{"invoice"}}, false, 2},
        DescribeCase{"fake picks past the results", {{"TOVRICK_FAKE_PICKS", "+99"}}, {{"invoice"}}, false, 3},
        DescribeCase{"no fake pick for a negative count", {{"TOVRICK_FAKE_PICKS", "-1"}}, {{"invoice"}}, false, 0}));

TEST_F(FlowTest, ANewDescriptionOrForgettingDropsTheStepsOfTheEarlierOne) {
    ASSERT_TRUE(flow->describe("invoice"));
    ASSERT_TRUE(flow->describe("bill"));
    // Both readings were held, so both now run. The first must still go unreported, though it
    // finishes like the second.
    steps.release();
    const auto* read = waitFor<SearchFlow::PlanRead>();
    ASSERT_TRUE(read);
    settle();
    EXPECT_EQ(count<SearchFlow::PlanRead>(), 1u);
    EXPECT_EQ(read->plan.names.front().front(), "bill");

    // Searches leave a description's steps alone.
    const size_t searched = states.size();
    ASSERT_TRUE(flow->describe("invoice"));
    flow->search(request("report"));
    // Cancelling stops searches; dropping a description's steps takes `forget` or another
    // `describe`.
    flow->cancel();
    steps.release();
    ASSERT_TRUE(waitFor<SearchFlow::PlanRead>(searched));
    settle();

    // Noted after settling, so that late reports of the earlier reading do not count as ones that
    // came after `forget`.
    const size_t from = states.size();
    ASSERT_TRUE(flow->describe("invoice"));
    flow->forget();
    steps.release();
    settle();
    EXPECT_EQ(states.size(), from);
}

TEST_F(FlowTest, NoThreadToReadADescriptionOn) {
    // A refused task has to show in the answer of `describe`, since no report will follow to tell
    // the caller.
    start([](Task) { return false; });
    EXPECT_FALSE(flow->describe("invoice"));
    settle();
    EXPECT_TRUE(states.empty());
}

class FakePicksFlow : public FlowTest {
protected:
    FakePicksFlow() : FlowTest({{"TOVRICK_FAKE_PICKS", "1"}}) {}
};

TEST_F(FakePicksFlow, PicksOfAReplacedIndexAreDropped) {
    ASSERT_TRUE(flow->describe("invoice"));
    steps.release();
    ASSERT_TRUE(waitFor<SearchFlow::PlanRead>());
    // The pick step has started and read the index; then a new one replaces it.
    ASSERT_EQ(steps.waiting(), 1u);
    // Returns once the step's thread is done, but leaves its result undelivered on the main queue.
    // The index is thus replaced between the picking and the report.
    steps.release();
    // The same files as a new index.
    model().keeper().live().install(model().read([](const FileIndex& live) { return live; }));
    const auto* picked = waitFor<SearchFlow::Picked>();
    ASSERT_TRUE(picked);
    // Ids belong to the index they were read from, so even one with the same files voids them. The
    // flow still reports, with no picks, so the window learns that the step is over.
    EXPECT_EQ(picked->by, SearchFlow::Picked::By::nobody);
    EXPECT_TRUE(picked->picks.empty());
}

}  // namespace
}  // namespace zarvo
