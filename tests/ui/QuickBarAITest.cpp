// The quick bar's model steps in AI mode, against the fake model runner: the pause, refinement, the
// judging of the top files and the best guesses put first with their mark.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "models/LlamaModel.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/EditIndex.h"
#include "support/QuickBarFiles.h"
#include "support/SharedRunner.h"
#include "support/StepThreads.h"
#include "support/WindowTest.h"
#include "ui/common/Brand.h"
#include "ui/common/IconCache.h"
#include "ui/common/PillButton.h"
#include "ui/quickbar/QuickBarController.h"
#include "ui/quickbar/QuickPanel.h"
#include "ui/quickbar/QuickRows.h"
#include "ui/common/Spinner.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string shortHints = "   \u00B7   Return opens   \u00B7   Tab shows all in the window";
const std::string hints =
    "   \u00B7   Return opens   \u00B7   Ctrl-Return shows in the file manager   \u00B7   Tab shows all in the window";

// The model's three questions, told apart by their instructions.
constexpr char alternativesAsked[] = "You suggest other words";
constexpr char judgingAsked[] = "You are shown one file.";
constexpr char finalPickAsked[] = "Choose the one they most likely mean";

class QuickBarAI : public ::testing::Test, protected test::WindowModel {
protected:
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv region{"TOVRICK_REGION", "US"};
    test::ScopedEnv fakeHome{"HOME", "/home/ann"};
    test::ScopedEnv noModel{"TOVRICK_AI_NO_MODEL", std::nullopt};
    test::ScopedEnv noPlan{"TOVRICK_AI_PLAN", std::nullopt};
    test::ScopedEnv noSlow{"TOVRICK_AI_SLOW", std::nullopt};
    test::ScopedEnv noAlternatives{"TOVRICK_AI_ALTS", std::nullopt};
    test::ScopedEnv noTime{"TOVRICK_AI_TIME", std::nullopt};
    test::ScopedEnv noOnDevice{"TOVRICK_MODEL_APPLE", std::nullopt};
    test::SharedRunner runner;
    IconCache icons;
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    test::StepThreads steps;
    std::unique_ptr<QuickBarController> bar;
    std::map<std::string, int32_t> ids;

    void TearDown() override {
        bar.reset();
        EXPECT_TRUE(steps.waitIdle()) << "a model step never ended";
    }

    // Three invoices in Documents, two bills that only other words for "invoice" find, one in a
    // folder of its own; every name is prefixed with `prefix`.
    void fill(const std::string& prefix = "") { ids = test::putInvoicesAndBills(model, prefix); }

    // A runner that answers alternatives {"invoice": ["bill"]}, yes for the files named and no for
    // every other file, and no usable final pick; `delayMs` for each judging answer.
    json script(const std::vector<std::string>& yes, int delayMs = 0) {
        json replies = json::array();
        replies.push_back({{"when", finalPickAsked}, {"content", "none"}});
        replies.push_back({{"when", alternativesAsked}, {"content", R"({"invoice": ["bill"]})"}});
        for (const std::string& name : yes)
            replies.push_back({{"when", "File: " + name}, {"content", "yes"}, {"delayMs", delayMs}});
        replies.push_back({{"when", judgingAsked}, {"content", "no"}, {"delayMs", delayMs}});
        return {{"replies", replies}};
    }

    void open(AISearch::ModelLimits limits = {}) {
        ASSERT_TRUE(startReady());
        fill();
        Settings::d().setBool(SettingsKey::aiSearch, true);
        Settings::d().setBool(SettingsKey::describeMode, true);
        QuickBarController::Services services{model, center, timers, icons, thumbnails};
        services.startStep = steps.starter();
        services.limits = limits;
        bar = std::make_unique<QuickBarController>(services);
        bar->show(std::nullopt);
    }

    void type(const QString& text) {
        bar->field()->setText(text);
        Q_EMIT bar->field()->textEdited(text);
    }

    // Types the text into an emptied field and waits for its search's rows, before the pause ends.
    void search(const QString& text) {
        type(QString());
        type(text);
        ASSERT_TRUE(test::waitUntil([&] { return !bar->results().empty() && footer().ends_with(hints); })) << footer();
    }

    // The pause after the search passes: the AI step starts.
    void pause() { advance(QuickBarController::aiPause); }

    bool spinning() const { return bar->spinner()->isSpinning() && bar->glyph()->isHidden(); }
    std::string footer() const { return bar->footer()->text().toStdString(); }

    bool waitForFooter(const std::string& text) {
        const bool seen = test::waitUntil([&] { return footer() == text; }, 20s);
        EXPECT_TRUE(seen) << footer();
        return seen;
    }

    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (size_t row = 0; row < bar->results().size(); ++row)
            if (const QuickRowEntry* entry = bar->rows()->entry(int(row))) names.push_back(entry->name);
        return names;
    }
    std::vector<int> markedRows() const {
        std::vector<int> rows;
        for (size_t row = 0; row < bar->results().size(); ++row)
            if (bar->rows()->isPick(int(row))) rows.push_back(int(row));
        return rows;
    }

    // How many times the runner was asked which question.
    size_t asked(const char* question) const {
        size_t count = 0;
        for (const json& event : runner.completions())
            if (event["body"]["messages"].front().value("content", "").find(question) != std::string::npos) ++count;
        return count;
    }

    // Lets a stale step end and whatever it posted reach the loop.
    void letStaleStepsEnd() {
        ASSERT_TRUE(steps.waitIdle());
        test::spin(300ms);
        ASSERT_TRUE(steps.waitIdle());
        test::spin(100ms);
    }

    QImage drawRow(int row) const {
        return test::paintedRow(bar->list(), row, {QuickBarController::width, QuickRowsModel::rowHeight});
    }
};

TEST_F(QuickBarAI, RefinedResultsThenTwoBestGuessesFirstWithTheirMark) {
    runner.script(script({"invoice 2.pdf", "bill march.pdf"}));
    open();
    search(QStringLiteral("invoice pdf"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"invoice 0.pdf", "invoice 1.pdf", "invoice 2.pdf"}));
    EXPECT_FALSE(spinning());
    EXPECT_EQ(asked(alternativesAsked), 0u);  // nobody asks a model while the text is fresh

    pause();
    // The runner has not started yet.
    EXPECT_EQ(footer(), "Loading the model (a few seconds the first time)\u2026");
    EXPECT_TRUE(spinning());
    ASSERT_TRUE(waitForFooter("2 best guesses first" + shortHints));
    EXPECT_FALSE(spinning());
    EXPECT_EQ(asked(alternativesAsked), 1u);

    // The refined plan found both bills; the two picks lead, the rest keep their order.
    const std::vector<std::string> names = shownNames();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2),
              (std::set<std::string>{"invoice 2.pdf", "bill march.pdf"}));
    EXPECT_EQ(markedRows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(bar->panel()->height(), QuickBarController::heightFor(5, true));

    // The mark is drawn on a pick's row and on no other.
    const QImage marked = drawRow(0);
    const std::vector<int32_t> picks = bar->rows()->picks();
    bar->rows()->setPicks({});
    EXPECT_NE(drawRow(0), marked);
    bar->rows()->setPicks(picks);
    EXPECT_EQ(drawRow(0), marked);
}

TEST_F(QuickBarAI, RefinedResultsNameTheOtherWordsInTheFooter) {
    // Other words given by the environment, and no model to judge the files with.
    test::ScopedEnv alternatives{"TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})"};
    open();
    search(QStringLiteral("invoice pdf"));
    pause();
    EXPECT_EQ(footer(), "Finding similar words\u2026");
    ASSERT_TRUE(waitForFooter("5 results, also matching bill" + shortHints));
    const std::vector<std::string> names = shownNames();
    EXPECT_EQ(
        std::set<std::string>(names.begin(), names.end()),
        (std::set<std::string>{"invoice 0.pdf", "invoice 1.pdf", "invoice 2.pdf", "bill march.pdf", "bill april.pdf"}));
    ASSERT_TRUE(steps.waitIdle());
    test::spin(100ms);
    EXPECT_FALSE(spinning());
    EXPECT_TRUE(markedRows().empty());
}

TEST_F(QuickBarAI, WithoutPicksTheResultsKeepTheirOrder) {
    runner.script(script({}, 100));
    open();
    search(QStringLiteral("invoice pdf"));
    pause();
    ASSERT_TRUE(test::waitUntil([&] { return footer() == "Checking the top files\u2026"; }, 20s)) << footer();
    const std::vector<std::string> names = shownNames();
    ASSERT_TRUE(waitForFooter("None of the top files fit every part of that" + shortHints));
    EXPECT_EQ(shownNames(), names);
    EXPECT_TRUE(markedRows().empty());
    EXPECT_FALSE(spinning());
}

TEST_F(QuickBarAI, OneBestGuess) {
    runner.script(script({"invoice 1.pdf"}));
    open();
    search(QStringLiteral("invoice pdf"));
    pause();
    ASSERT_TRUE(waitForFooter("Best guess first" + shortHints));
    EXPECT_EQ(shownNames().front(), "invoice 1.pdf");
    EXPECT_EQ(markedRows(), std::vector<int>{0});
    EXPECT_EQ(asked(finalPickAsked), 0u);  // one yes needs no final pick
}

TEST_F(QuickBarAI, WithoutRefinementTheCheckFollowsThePauseAtOnce) {
    // A plan given by the environment: no model is consulted for refinement.
    test::ScopedEnv plan{"TOVRICK_AI_PLAN", R"({"names": [["invoice"]]})"};
    // Answers that take a while, so that the check is still under way when the footer is read.
    runner.script(script({"invoice 0.pdf", "invoice 2.pdf"}, 600));
    open();
    search(QStringLiteral("invoice pdf"));
    pause();
    EXPECT_EQ(footer(), "Checking the top files\u2026");
    EXPECT_TRUE(spinning());
    ASSERT_TRUE(waitForFooter("2 best guesses first" + shortHints));
    EXPECT_EQ(asked(alternativesAsked), 0u);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"invoice 0.pdf", "invoice 2.pdf", "invoice 1.pdf"}));
    EXPECT_EQ(markedRows(), (std::vector<int>{0, 1}));
}

TEST_F(QuickBarAI, WithNoModelToAskTheRulesResultsStayAndNothingSpins) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> switches = {
        {"TOVRICK_AI_NO_MODEL", "1"},  // neither refinement nor a check
        {"TOVRICK_AI_SLOW", "0.2"},  // refinement that gives nothing; no model file for a check
    };
    open();
    for (const auto& [name, value] : switches) {
        test::ScopedEnv toggle{name, value};
        search(QStringLiteral("invoice pdf"));
        const std::string before = footer();
        const std::vector<std::string> names = shownNames();
        pause();
        ASSERT_TRUE(steps.waitIdle()) << name;
        test::spin(300ms);
        EXPECT_FALSE(spinning()) << name;
        EXPECT_EQ(footer(), before) << name;
        EXPECT_EQ(shownNames(), names) << name;
        EXPECT_TRUE(markedRows().empty()) << name;
        type(QString());
    }
    EXPECT_TRUE(runner.completions().empty());
}

TEST_F(QuickBarAI, AHangingModelLeavesTheRulesResultsOnceItsTimeIsUp) {
    runner.script({{"content", "yes"}, {"replyDelayMs", 4000}});
    AISearch::ModelLimits limits;
    limits.alternatives = 1;
    limits.judging = 1;
    open(limits);
    search(QStringLiteral("invoice pdf"));
    const std::vector<std::string> names = shownNames();
    pause();
    ASSERT_TRUE(test::waitUntil([&] { return footer() == "Checking the top files\u2026"; }, 20s)) << footer();
    ASSERT_TRUE(waitForFooter("None of the top files fit every part of that" + shortHints));
    EXPECT_EQ(shownNames(), names);
    EXPECT_FALSE(spinning());
}

TEST_F(QuickBarAI, AKeystrokeOrAModeSwitchDuringAStepShowsNothingOfIt) {
    struct Case {
        const char* step;
        const char* planSwitch;  // no refinement: the keystroke comes during the judging
        const char* footerDuring;
        size_t judged;  // questions asked before the stale judging stopped
        bool switchesMode;  // Ctrl-D instead of a changed text
    };
    const Case cases[] = {
        {"refinement", nullptr, "Loading the model (a few seconds the first time)\u2026", 0, false},
        {"judging", R"({"names": [["invoice"]]})", "Checking the top files\u2026", 1, false},
        {"judging, then the mode switched", R"({"names": [["invoice"]]})", "Checking the top files\u2026", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        std::optional<test::ScopedEnv> plan;
        if (c.planSwitch) plan.emplace("TOVRICK_AI_PLAN", c.planSwitch);
        json slow = script({"invoice 0.pdf", "invoice 1.pdf", "invoice 2.pdf"}, 600);
        slow["replies"][1]["delayMs"] = 600;
        runner.script(slow);
        if (!bar) open();
        search(QStringLiteral("invoice pdf"));
        pause();
        ASSERT_EQ(footer(), c.footerDuring);
        ASSERT_TRUE(test::waitUntil([&] { return !runner.completions().empty(); }, 20s));
        if (c.switchesMode) {
            bar->toggleAI();
            ASSERT_TRUE(test::waitUntil([&] { return footer().ends_with(hints); }));
        } else {
            search(QStringLiteral("invoice 1"));
        }
        EXPECT_FALSE(spinning());
        const std::string fresh = footer();
        const std::vector<std::string> names = shownNames();
        letStaleStepsEnd();
        EXPECT_EQ(footer(), fresh);
        EXPECT_EQ(shownNames(), names);
        for (const std::string& name : names) EXPECT_EQ(name.find("bill"), std::string::npos) << name;
        EXPECT_TRUE(markedRows().empty());
        EXPECT_FALSE(spinning());
        // The stale judging asked no further once a new search began.
        EXPECT_EQ(asked(judgingAsked), c.judged);
        type(QString());
    }
}

TEST_F(QuickBarAI, PicksNeverOutliveAReplacedIndex) {
    runner.script(script({"invoice 2.pdf", "bill march.pdf"}));
    open();
    search(QStringLiteral("invoice pdf"));
    pause();
    ASSERT_TRUE(waitForFooter("2 best guesses first" + shortHints));

    // A rebuild gives the same ids to other files: nothing may be marked by the old picks.
    fill("old ");
    center.post(NotificationName::indexReplaced);
    ASSERT_TRUE(test::waitUntil([&] { return bar->rows()->picks().empty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return footer().ends_with(hints); }));
    EXPECT_TRUE(markedRows().empty());
    EXPECT_EQ(shownNames().front().rfind("old ", 0), 0u);

    // A replacement while the files are judged: the picks of the old index are never shown.
    test::ScopedEnv plan{"TOVRICK_AI_PLAN", R"({"names": [["invoice"]]})"};
    runner.script(script({"old invoice 0.pdf", "old invoice 1.pdf"}, 400));
    search(QStringLiteral("invoice pdf"));
    pause();
    ASSERT_EQ(footer(), "Checking the top files\u2026");
    fill("new ");
    center.post(NotificationName::indexReplaced);
    letStaleStepsEnd();
    EXPECT_TRUE(markedRows().empty());
    EXPECT_TRUE(bar->rows()->picks().empty());
    EXPECT_EQ(footer(), "3 results" + hints);
}

TEST_F(QuickBarAI, FoldersThatHoldSuchFilesComeFromTheRefinedPlanToo) {
    test::ScopedEnv alternatives{"TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})"};
    open();
    search(QStringLiteral("folder with invoice pdfs"));
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Documents"});
    pause();
    // The folders that hold the bills join the invoices' folder, not the bills themselves.
    ASSERT_TRUE(waitForFooter("3 results, also matching bill" + shortHints));
    const std::vector<std::string> names = shownNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"Documents", "ann", "Taxes"}));
}

TEST_F(QuickBarAI, SwitchingAIModeOnStartsLoadingTheModel) {
    runner.script(script({}));
    open();
    bar->toggleAI();
    EXPECT_FALSE(bar->aiButton()->isChecked());
    test::spin(300ms);
    EXPECT_TRUE(test::runnerLog(runner.model(), "start").empty());
    bar->toggleAI();
    EXPECT_TRUE(test::waitUntil([&] { return !test::runnerLog(runner.model(), "start").empty(); }));
    // The loading thread ends with the model ready; none may still run when the test program exits.
    EXPECT_TRUE(test::waitUntil([] { return LlamaModel::shared().isReady(); }, 20s));
    test::spin(200ms);
}

}  // namespace
}  // namespace zarvo
