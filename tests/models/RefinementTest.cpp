// Refining a rules plan: the merge of alternatives into the name groups, the test switches, the
// period and its window, and the model runner's answers, failures and hangs.

#include <chrono>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "describe/DescriptionParser.h"
#include "models/AISearchError.h"
#include "models/Refinement.h"
#include "platform/Calendar.h"
#include "plansearch/RulesPlan.h"
#include "support/SharedRunner.h"
#include "support/StandaloneModel.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using nlohmann::json;
using test::ScopedEnv;
using Groups = std::vector<std::vector<std::string>>;

// Builds a plan with nothing but name groups, leaving the other fields at their defaults, so that
// a test shows just what it sets.
SearchPlan groups(Groups names) {
    SearchPlan plan;
    plan.names = std::move(names);
    return plan;
}

// Every switch of the model layer unset, so that each test sets only its own.
struct NoSwitches {
    ScopedEnv plan{"TOVRICK_AI_PLAN", std::nullopt}, slow{"TOVRICK_AI_SLOW", std::nullopt},
        alts{"TOVRICK_AI_ALTS", std::nullopt}, time{"TOVRICK_AI_TIME", std::nullopt},
        noModel{"TOVRICK_AI_NO_MODEL", std::nullopt}, file{"TOVRICK_MODEL_FILE", std::nullopt},
        apple{"TOVRICK_MODEL_APPLE", std::nullopt};
};

// Short limits, so that a hanging model costs the test moments.
AISearch::ModelLimits shortLimits() {
    AISearch::ModelLimits limits;
    // These are seconds, the unit in which since() measures the calls that the limits apply to.
    limits.timePhrase = limits.alternatives = limits.slowWait = limits.judging = 1.5;
    limits.finalPick = 1;
    return limits;
}

// Uses the steady clock, so an adjustment of the system time during a test cannot distort the
// measured seconds.
double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(MergeAlternatives, AddsTheUsefulPiecesWithTheirVariantsToTheRightGroups) {
    const std::vector<std::string> carWords = {"car", "cars"};
    struct Case {
        const char* what;
        SearchPlan plan;
        Alternatives alternatives;
        Groups expected;
    };
    // names_proper holds the word as the user typed it, "Smith", while the group holds "smith";
    // the match between them must disregard case.
    SearchPlan proper = groups({{"smith"}, {"car", "cars"}});
    proper.names_proper = std::vector<std::string>{"Smith"};
    // In the second case "e-mail" splits into "e" and "mail": the first piece is too short, and
    // the second joins with its plural. "the" is a stop word, "pdf" a kind, and "invoice" already
    // belongs to the other group. In the case of "Car" and "cars" neither key equals "car", so
    // nothing is added; mergeAlternatives compares keys as they stand, and it is AIPrompt::parse
    // that lower-cases them beforehand.
    const Case cases[] = {
        {"each group its own words and their plurals",
         groups({{"invoice", "invoices"}, {"car", "cars"}}),
         {{"invoice", {"bill", "receipt"}}, {"car", {"auto", "vehicle"}}},
         {{"invoice", "invoices", "bill", "bills", "receipt", "receipts"},
          {"car", "cars", "auto", "autos", "vehicle", "vehicles"}}},
        {"short pieces, stop words, kind words and the other group's words are skipped",
         groups({{"invoice", "invoices"}, {"car", "cars"}}),
         {{"car", {"e-mail", "the", "pdf", "invoice"}}},
         {{"invoice", "invoices"}, {"car", "cars", "mail", "mails"}}},
        {"a first name with nicknames gets nothing",
         groups({{"john"}, {"car", "cars"}}),
         {{"john", {"jonathan"}}, {"car", {"auto"}}},
         {{"john"}, {"car", "cars", "auto", "autos"}}},
        {"a word the user capitalised gets nothing", proper, {{"smith", {"blacksmith"}}}, {{"smith"}, {"car", "cars"}}},
        {"one alternative that fits both groups goes to the first",
         groups({{"receipt"}, {"invoice"}}),
         {{"receipt", {"statement"}}, {"invoice", {"statement"}}},
         {{"receipt", "statement", "statements"}, {"invoice"}}},
        {"the answer's key must be the group's first word exactly",
         groups({{"car"}}),
         {{"Car", {"auto"}}, {"cars", {"vehicle"}}},
         {{"car"}}},
        {"an alternative is lower-cased and split at what is neither letter nor number",
         groups({{"photo"}}),
         {{"photo", {"Hand_Book2"}}},
         {{"photo", "hand", "hands", "book2", "book2s"}}},
    };
    for (const Case& c : cases) {
        // mergeAlternatives changes the plan in place, so each case works on a copy of its
        // constant entry.
        SearchPlan plan = c.plan;
        AISearch::mergeAlternatives(plan, c.alternatives);
        EXPECT_EQ(plan.names, c.expected) << c.what;
    }
}

TEST(MergeAlternatives, AGroupStopsAtTenWords) {
    // Ten words are already the limit, so even a single useful alternative is left out.
    SearchPlan full = groups({{"a1x", "a2x", "a3x", "a4x", "a5x", "a6x", "a7x", "a8x", "a9x", "a10x"}});
    AISearch::mergeAlternatives(full, {{"a1x", {"extra"}}});
    EXPECT_EQ(full.names[0].size(), 10u);

    // Eight words leave room for two: "bill" and its plural "bills" fill it, and "receipt" and
    // "voucher" no longer fit. The user's own words stay in front.
    SearchPlan eight = groups({{"a1x", "a2x", "a3x", "a4x", "a5x", "a6x", "a7x", "a8x"}});
    AISearch::mergeAlternatives(eight, {{"a1x", {"bill", "receipt", "voucher"}}});
    EXPECT_EQ(eight.names[0],
              (std::vector<std::string>{"a1x", "a2x", "a3x", "a4x", "a5x", "a6x", "a7x", "a8x", "bill", "bills"}));
}

class RefinementTest : public ::testing::Test {
protected:
    // The fixture's members are built before the test body and outlive its local variables. A
    // switch set inside a test is therefore undone before these cleared ones are restored.
    NoSwitches none;
    test::TempHome home;
    // Days are compared as points in time and labels as text, so time zone, locale and region are
    // fixed rather than taken from the machine.
    Calendar::ScopedPin pin{"UTC", "en_GB", "GB"};
};

TEST_F(RefinementTest, WhetherAModelWouldBeConsulted) {
    // The two plans differ only in having a name group. A plan without one is not refined,
    // whatever switch or runner is present.
    const SearchPlan named = groups({{"invoice"}});
    const SearchPlan nameless = groups({});
    EXPECT_FALSE(AISearch::willRefine(named)) << "the on-device model is not available on Linux";
    for (const char* variable : {"TOVRICK_AI_SLOW", "TOVRICK_AI_ALTS", "TOVRICK_AI_TIME"}) {
        // Each of these switches supplies or imitates a model's answer, so it is enough to make
        // refinement worthwhile on a system with no model.
        ScopedEnv set(variable, "1");
        EXPECT_TRUE(AISearch::willRefine(named)) << variable;
        EXPECT_FALSE(AISearch::willRefine(nameless)) << variable;
        EXPECT_FALSE(AISearch::refine(nameless, "x").has_value()) << variable;
    }

    // From here on a runner is available, so the same named plan that was refused at the start is
    // accepted without a switch.
    test::SharedRunner runner;
    runner.script(json::object());
    EXPECT_TRUE(AISearch::willRefine(named));
    EXPECT_FALSE(AISearch::willRefine(nameless));
    {
        // This switch overrides the runner that is still installed.
        ScopedEnv noModel("TOVRICK_AI_NO_MODEL", "");
        EXPECT_FALSE(AISearch::willRefine(named));
    }
    {
        // A fixed plan also rules out refinement, though a runner is there to ask.
        ScopedEnv plan("TOVRICK_AI_PLAN", R"({"names": [], "kinds": []})");
        EXPECT_FALSE(AISearch::willRefine(named));
    }
    // A model file that does not exist counts as no model, and willRefine finds that out without
    // trying to start anything.
    ScopedEnv missing("TOVRICK_MODEL_FILE", (runner.bin() / "gone.gguf").string());
    EXPECT_FALSE(AISearch::willRefine(named));
    // willRefine has to decide without asking: after all the calls above the runner has received
    // no request.
    EXPECT_TRUE(runner.completions().empty());
}

TEST_F(RefinementTest, FixedAlternativesFromTheEnvironment) {
    const SearchPlan rules = groups({{"invoice", "invoices"}, {"car", "cars"}});
    {
        // Only "invoice" has an alternative, so "bill" and "bills" join the first group and the
        // second stays as it was. own remains 2 for each group, which marks where the user's words
        // end and the added ones begin.
        ScopedEnv alts("TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})");
        const auto refined = AISearch::refine(rules, "the car invoice");
        ASSERT_TRUE(refined);
        EXPECT_EQ(refined->names, (Groups{{"invoice", "invoices", "bill", "bills"}, {"car", "cars"}}));
        EXPECT_EQ(refined->own, (std::vector<int64_t>{2, 2})) << "own still counts the user's words";
    }
    {
        // {} is an answer with nothing in it, not a failure: the plan comes back with own filled in.
        ScopedEnv alts("TOVRICK_AI_ALTS", "{}");
        const auto refined = AISearch::refine(rules, "the car invoice");
        ASSERT_TRUE(refined);
        EXPECT_EQ(refined->names, rules.names);
        EXPECT_EQ(refined->own, (std::vector<int64_t>{2, 2}));
    }
    // The switch is read more strictly than a model's answer. AIPrompt::parse turns a plain string
    // into an empty list and drops a number from a list, but here either makes the whole value
    // unreadable and refine returns nothing.
    for (const char* unreadable : {"[\"bill\"]", R"({"invoice": "bill"})", R"({"invoice": [1]})", "{"}) {
        ScopedEnv alts("TOVRICK_AI_ALTS", unreadable);
        EXPECT_FALSE(AISearch::refine(rules, "the car invoice").has_value()) << unreadable;
    }
}

TEST_F(RefinementTest, AFixedTimeAnswerSetsThePeriodWithinTheRulesWindowOnly) {
    // The answer's last day is included in the period, so "to" 7 March becomes an end at the start
    // of 8 March.
    const double march1 = *Calendar::date(2024, 3, 1), march8 = *Calendar::date(2024, 3, 8);
    ScopedEnv time("TOVRICK_AI_TIME", R"({"from": "2024-03-01", "to": "2024-03-07", "words": ["spring"]})");

    SearchPlan rules = groups({{"spring"}, {"photo", "photos"}});
    // head points at the photo group, second in the list. Once the spring group is removed that
    // group is at 0, and head has to follow it; own likewise loses the entry of the removed group.
    rules.head = 1;
    const auto refined = AISearch::refine(rules, "photos from last spring");
    ASSERT_TRUE(refined);
    EXPECT_EQ(refined->names, (Groups{{"photo", "photos"}})) << "the group that only speaks of the time goes";
    EXPECT_EQ(refined->head, 0);
    EXPECT_EQ(refined->own, (std::vector<int64_t>{2}));
    EXPECT_EQ(refined->coreAfter, march1);
    EXPECT_EQ(refined->coreBefore, march8);
    // The search window opens a week before the period itself: coreAfter is 1 March 2024, and
    // after is 23 February.
    EXPECT_EQ(refined->after, march1 - 7 * Calendar::secondsPerDay);
    EXPECT_TRUE(refined->timeLabel && refined->timeLabel->starts_with("from ")) << refined->timeLabel.value_or("");

    // The rules already read a window in 2023: a period in 2024 lies outside it and is dropped.
    SearchPlan windowed = groups({{"photo", "photos"}});
    // The fixed answer from above is still set, so a period is offered here too. The window runs
    // from the start of 2023 up to the start of 2024, and March 2024 falls outside it.
    windowed.after = *Calendar::date(2023, 1, 1);
    windowed.before = *Calendar::date(2024, 1, 1);
    const auto kept = AISearch::refine(windowed, "photos from spring 2023");
    ASSERT_TRUE(kept) << "an empty answer of alternatives still gives the plan";
    EXPECT_EQ(kept->after, windowed.after);
    // An absent coreAfter shows that the period was dropped as a whole, not cut to fit the window.
    EXPECT_FALSE(kept->coreAfter);

    // No time phrase: the time is not asked, and the empty alternatives give the plan unchanged.
    const auto untimed = AISearch::refine(groups({{"photo"}}), "cat photo");
    ASSERT_TRUE(untimed);
    EXPECT_FALSE(untimed->after);
}

TEST_F(RefinementTest, ASlowModelIsImitatedForAtMostTheLimit) {
    const SearchPlan rules = groups({{"invoice"}});
    AISearch::ModelLimits limits;
    // With this limit a wait of 0.2 seconds runs in full, one of 100 is cut to 0.6, and a negative
    // one ends at once. The bounds in the table leave some room for timer inaccuracy and a busy
    // machine.
    limits.slowWait = 0.6;
    const struct {
        const char* value;
        double atLeast, below;
    } cases[] = {{"0.2", 0.15, 0.55}, {"100", 0.55, 3}, {"-4", 0, 0.3}};
    for (const auto& c : cases) {
        ScopedEnv slow("TOVRICK_AI_SLOW", c.value);
        const auto start = std::chrono::steady_clock::now();
        // An imitated slow model never delivers an answer, so refine returns nothing even when the
        // wait stayed below the limit.
        EXPECT_FALSE(AISearch::refine(rules, "invoice", limits).has_value()) << c.value;
        EXPECT_GE(since(start), c.atLeast) << c.value;
        EXPECT_LT(since(start), c.below) << c.value;
    }
    // Not a number: ignored, and refinement goes on (here with fixed alternatives).
    for (const char* value : {"abc", " 3", "3 "}) {
        ScopedEnv slow("TOVRICK_AI_SLOW", value);
        ScopedEnv alts("TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})");
        const auto refined = AISearch::refine(rules, "invoice", limits);
        ASSERT_TRUE(refined) << value;
        // The plural at the end of the group proves that the merge of the fixed alternatives
        // really ran.
        EXPECT_EQ(refined->names[0].back(), "bills") << value;
    }
}

TEST_F(RefinementTest, AFixedPlanStandsInForTheDescription) {
    test::StandaloneModel standalone;
    {
        // Text in front of the object is allowed here, as in a model's answer.
        ScopedEnv plan("TOVRICK_AI_PLAN", R"(Here: {"names": [["tax"]], "kinds": ["pdf"], "place": "downloads"})");
        // The description has no bearing on the result: names and place come from the switch.
        const SearchPlan read = AISearch::plan("anything at all", standalone.model.reader());
        EXPECT_EQ(read.names, (Groups{{"tax"}}));
        EXPECT_EQ(read.place, "downloads");
    }
    // The kinds field is missing, and a plan needs both names and kinds. plan() reports this as an
    // error instead of falling back to the rules.
    ScopedEnv plan("TOVRICK_AI_PLAN", R"({"names": [["tax"]]})");
    try {
        AISearch::plan("anything", standalone.model.reader());
        ADD_FAILURE() << "an unreadable plan must throw";
    } catch (const AISearchError& error) {
        EXPECT_EQ(error.kind(), AISearchError::Case::badReply);
        EXPECT_EQ(error.errorDescription(), "The model's answer couldn't be read. Try describing it another way.");
    }
}

TEST_F(RefinementTest, WithoutAModelThePlanIsTheRulesPlan) {
    test::StandaloneModel standalone;
    const SearchPlan read = AISearch::plan("the car invoice", standalone.model.reader());
    // The encoded forms are compared, so a change that refinement made to a field written by
    // encode() would show.
    EXPECT_EQ(read.encode(), AISearch::rulesPlan("the car invoice", standalone.model.reader()).encode());
}

class RunnerRefinementTest : public RefinementTest {
protected:
    // The base fixture is built first, so the switches are already cleared when the runner is set
    // up, and they are restored only after it is gone.
    test::SharedRunner runner;
};

TEST_F(RunnerRefinementTest, TheRunnerSuggestsWordsAndReadsTheTimeSideBySide) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The day is worked out from today, so that it stays in the recent past whenever the test
    // runs. It serves as both first and last day, which makes a period of one day.
    const std::string day = Calendar::format(Calendar::startOfDay(now) - 20 * Calendar::secondsPerDay, "yyyy-MM-dd");
    // Each reply is chosen by a piece of text in the request, not by order, because the two
    // questions are asked side by side and either may arrive first.
    runner.script({{"replies",
                    {{{"when", "Words: invoice, car"}, {"content", R"({"invoice": ["bill"], "car": ["auto"]})"}},
                     {{"when", "give the range of days"},
                      {"content", R"({"from": ")" + day + R"(", "to": ")" + day + R"(", "words": ["last"]})"}}}}});
    const SearchPlan rules = groups({{"invoice", "invoices"}, {"car", "cars"}});
    const auto refined = AISearch::refine(rules, "the car invoice from last month", shortLimits());
    ASSERT_TRUE(refined);
    EXPECT_EQ(refined->names, (Groups{{"invoice", "invoices", "bill", "bills"}, {"car", "cars", "auto", "autos"}}));
    EXPECT_EQ(refined->coreAfter, *Calendar::readDay(day));
    // One request for the words and one for the time; a repeated question would show up here.
    EXPECT_EQ(runner.completions().size(), 2u);
}

TEST_F(RunnerRefinementTest, AHangingRunnerCostsNoMoreThanTheLimitAndLeavesTheRulesPlan) {
    // Twenty seconds is far beyond every limit used here, so a call that waited for the reply
    // would fail the time checks, which allow 1.5 seconds plus 1.5 of slack.
    runner.script({{"replyDelayMs", 20'000}});
    const AISearch::ModelLimits limits = shortLimits();
    test::StandaloneModel standalone;
    const SearchPlan rules = AISearch::rulesPlan("car invoice", standalone.model.reader());

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(AISearch::refine(rules, "car invoice", limits).has_value()) << "no alternatives, no time asked";
    EXPECT_LT(since(start), limits.alternatives + 1.5);

    start = std::chrono::steady_clock::now();
    // plan() goes through the same limit, but where refine returns nothing it hands back the rules
    // plan, so the user still gets a search.
    const SearchPlan planned = AISearch::plan("car invoice", standalone.model.reader(), limits);
    EXPECT_LT(since(start), limits.alternatives + 1.5);
    EXPECT_EQ(planned.encode(), rules.encode());
}

TEST_F(RunnerRefinementTest, AFailingRunnerLeavesTheRulesPlanOrThePeriod) {
    const SearchPlan rules = groups({{"invoice"}});
    // The runner answers with a server error. The description names no time, so the alternatives
    // were the one thing asked for and refine has nothing to return.
    runner.script({{"status", 500}});
    EXPECT_FALSE(AISearch::refine(rules, "invoice", shortLimits()).has_value()) << "nothing arrived, no time asked";

    // Alternatives that cannot be read while the time was asked and read: the plan with the period.
    runner.script({{"replies",
                    {{{"when", "Words: "}, {"content", "not json"}},
                     {{"when", "give the range of days"},
                      {"content", R"({"from": "2024-03-01", "to": "2024-03-07", "words": []})"}}}}});
    // "march 2024" in the description is what makes refine ask for the time. One failed question
    // must not discard the other's answer: the names stay as they were and the period is still
    // set.
    const auto refined = AISearch::refine(rules, "invoice from march 2024", shortLimits());
    ASSERT_TRUE(refined);
    EXPECT_EQ(refined->names, rules.names);
    EXPECT_EQ(refined->coreAfter, *Calendar::date(2024, 3, 1));
}

// A step that got no answer says why, in the model's own words, to whoever watches the debug lines.
TEST_F(RunnerRefinementTest, AModelStepWithoutAnAnswerSaysWhy) {
    // The text has no JSON object in it, which AIPrompt::parse treats as unreadable.
    runner.script({{"content", "not json"}});
    test::ScopedEnv debugging("TOVRICK_DEBUG", "1");
    // Capturing has to begin before refine runs, since the line is printed during the call.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AISearch::refine(groups({{"invoice"}}), "invoice", shortLimits()).has_value());
    // The whole output is compared, so any further debug line would fail the test. The reason is
    // taken from AISearchError itself, which lets its wording change without touching this test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "   [alternatives] no answer: " + AISearchError::badReply().errorDescription() + "\n");
}

}  // namespace
}  // namespace zarvo
