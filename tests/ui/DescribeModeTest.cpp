// Describe mode of the main window: Return reads the description, whose rules results show first,
// then the refined results, then the best guesses on top; each step held by the test so that every
// state in between can be looked at, and late steps change nothing.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "models/AIModelChoice.h"
#include "models/LlamaModel.h"
#include "platform/Calendar.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/IndexBuilder.h"
#include "support/SharedRunner.h"
#include "support/WindowTest.h"
#include "ui/common/IconCache.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/mainwindow/ResultsModel.h"
#include "ui/common/Spinner.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ScopedEnv;

// Describe mode's steps on threads of their own that the test may hold back, one by one, and waits
// for before its model goes.
class Steps {
public:
    // The threads are detached and use this object, so it must not go while one runs. Held steps
    // are let go first, since nobody else could start them any more.
    ~Steps() {
        hold(false);
        EXPECT_TRUE(finishWithin(30s)) << "a step outlived its test";
    }

    // Reports the task as accepted in both cases; a held one merely waits in the queue.
    bool start(Task task) {
        std::lock_guard guard(lock_);
        if (held_) waiting_.push_back(std::move(task));
        else run(std::move(task));
        return true;
    }
    // Lifting the hold starts the waiting steps in order, each on its own thread, so they may then
    // overlap. Holding again affects only later steps; those already running go on.
    void hold(bool held) {
        std::lock_guard guard(lock_);
        held_ = held;
        if (held) return;
        while (!waiting_.empty()) {
            run(std::move(waiting_.front()));
            waiting_.pop_front();
        }
    }
    size_t waiting() {
        std::lock_guard guard(lock_);
        return waiting_.size();
    }
    // Differs from finishWithin, which looks at running steps alone and returns true while others
    // are still held back.
    bool idle() {
        std::lock_guard guard(lock_);
        return waiting_.empty() && running_ == 0;
    }
    // Lets the oldest held step run; false when none waits.
    bool releaseNext() {
        std::lock_guard guard(lock_);
        if (waiting_.empty()) return false;
        run(std::move(waiting_.front()));
        waiting_.pop_front();
        return true;
    }
    // Waits for every step let go so far, without turning Qt's loop: a step that needed the main
    // thread would never end.
    bool finishWithin(std::chrono::milliseconds patience) {
        // Returns false when the time runs out. With a patience of 0 ms it is a plain look at
        // whether a step is running.
        std::unique_lock guard(lock_);
        return ended_.wait_for(guard, patience, [&] { return running_ == 0; });
    }

private:
    // The caller holds lock_. The count goes up before the thread exists, so a finishWithin right
    // after a release cannot find zero and return too early.
    void run(Task task) {
        ++running_;
        std::thread([this, task = std::move(task)] {
            // Runs without the lock, so steps can be started, held or counted while this one
            // works.
            task();
            // Counting down and notifying under the lock keeps a waiter, such as the destructor,
            // from going on before the notification has been made.
            std::lock_guard guard(lock_);
            --running_;
            ended_.notify_all();
        }).detach();
    }

    std::mutex lock_;
    std::condition_variable ended_;
    std::deque<Task> waiting_;
    bool held_ = false;
    int running_ = 0;
};

// Every model switch unset, so that each test sets only its own.
struct NoSwitches {
    ScopedEnv plan{"TOVRICK_AI_PLAN", std::nullopt}, slow{"TOVRICK_AI_SLOW", std::nullopt},
        alts{"TOVRICK_AI_ALTS", std::nullopt}, time{"TOVRICK_AI_TIME", std::nullopt},
        noModel{"TOVRICK_AI_NO_MODEL", std::nullopt}, file{"TOVRICK_MODEL_FILE", std::nullopt},
        apple{"TOVRICK_MODEL_APPLE", std::nullopt}, picks{"TOVRICK_FAKE_PICKS", std::nullopt};
};

// These texts are compared letter for letter with the hint row. The escape is the single ellipsis
// character, not three dots.
constexpr char similarWords[] = "Finding similar words\u2026";
constexpr char loadingModel[] = "Loading the model (a few seconds the first time)\u2026";
constexpr char checking[] = "Checking the top files\u2026";
constexpr char readingText[] = "Reading your description\u2026";

// The main window in AI mode over /home/ann/Documents: two invoices and two bills as PDFs, an
// invoice draft as text, and a folder of photos.
class DescribeMode : public ::testing::Test, protected test::WindowModel {
protected:
    // The first member, so the variables are unset before the other members are built. A test's
    // own ScopedEnv starts later and ends sooner.
    NoSwitches none;
    Calendar::ScopedPin calendar{"UTC", "en_GB", "GB"};
    IconCache icons;
    // A loader that finds no picture for any file, so the tests do not depend on real image files.
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    // Before the steps, which must end before their runner is stopped.
    std::optional<test::SharedRunner> runner;
    Steps steps;
    std::unique_ptr<MainWindowController> controller;
    // Ids in the order the files were added, so bills[1] is the file named "bill 1.pdf". They are
    // set again by each fillIndex.
    std::vector<int32_t> invoices, bills;
    int32_t draft = -1;

    // The window goes before the steps do, so a step still held or running at the end of a test
    // finishes without a controller.
    void TearDown() override { controller.reset(); }

    // Adds the same entries in the same order on each call, so a second call with another billName
    // gives the old ids to files with new names.
    void fillIndex(const std::string& billName = "bill") {
        test::IndexBuilder index;
        const int32_t ann = index.folderAt("home/ann");
        const int32_t docs = index.add({.name = "Documents", .in = ann, .folder = true});
        invoices = {index.add({.name = "invoice 0.pdf", .in = docs, .size = 100, .mtime = 1'765'000'000}),
                    index.add({.name = "invoice 1.pdf", .in = docs, .size = 100, .mtime = 1'765'100'000})};
        bills = {index.add({.name = billName + " 0.pdf", .in = docs, .size = 100, .mtime = 1'764'000'000}),
                 index.add({.name = billName + " 1.pdf", .in = docs, .size = 100, .mtime = 1'764'100'000})};
        // Matches "invoice" by name but is no PDF, so it must stay out of the results of "invoice
        // pdf".
        draft = index.add({.name = "invoice draft.txt", .in = docs, .size = 10, .mtime = 1'765'200'000});
        const int32_t photos = index.add({.name = "Photos", .in = ann, .folder = true});
        // With these three the index holds seven PDFs: two invoices, two bills and three photos.
        // Those in Photos are the newest files of all.
        for (int i = 0; i < 3; ++i)
            index.add({.name = "photo " + std::to_string(i) + ".pdf",
                       .in = photos,
                       .size = 5,
                       .mtime = static_cast<uint32_t>(1'766'000'000 + i)});
        index.installIn(model);
    }

    void open(bool held = true) {
        // Both settings are written before the controller is built, so that it starts in describe
        // mode.
        Settings::d().setBool(SettingsKey::aiSearch, true);
        Settings::d().setBool(SettingsKey::describeMode, true);
        ASSERT_TRUE(startReady());
        fillIndex();
        MainWindowController::Services services{model, center, timers, icons, thumbnails};
        // Short limits, so that a model that does not answer is given up within the patience of
        // the tests.
        services.limits.timePhrase = services.limits.alternatives = services.limits.slowWait = 1.5;
        services.limits.judging = 1.5;
        services.limits.finalPick = 1;
        services.startStep = [this](Task task) { return steps.start(std::move(task)); };
        // Set before the controller exists, so that not even its first step can slip past the
        // hold.
        steps.hold(held);
        controller = std::make_unique<MainWindowController>(services);
        // Shown for real, because some tests ask the empty label for isVisible, which is false
        // inside a hidden window.
        controller->window()->show();
    }

    void type(const QString& text) {
        // One key press per character, carrying its text but no key code, so the field is edited
        // as if by hand. describe instead sets the whole text at once.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(controller->searchField(), &press);
        }
    }
    void pressReturn() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(controller->searchField(), &press);
    }
    void describe(const QString& text) {
        controller->searchField()->setText(text);
        pressReturn();
    }
    // Lets the next held step run and waits until what it started has been shown.
    void step() {
        ASSERT_TRUE(steps.releaseNext()) << "no step waits";
        // Waits for the thread without turning Qt's loop; what the step hands to the main thread
        // is taken up only in settle.
        ASSERT_TRUE(steps.finishWithin(20s));
        settle();
    }
    // Lets every step run, and what they start be shown; later steps are held again.
    void drain() {
        // Leaves the steps held at the end, even in a test that opened the window with them
        // running freely.
        steps.hold(false);
        // A step's completion on the main thread may start the next step.
        ASSERT_TRUE(test::waitUntil([&] { return steps.idle() && !controller->searching() && !spinning(); }, 20s));
        settle();
        steps.hold(true);
    }
    // No description read: the next Return reads the field even when it holds the same text.
    void forget() {
        // Switching describe mode off and on over an empty field makes the window drop the
        // description it last read, which the empty hint confirms.
        controller->searchField()->clear();
        controller->toggleDescribe();
        controller->toggleDescribe();
        ASSERT_TRUE(hint().empty()) << hint();
    }
    void settle() {
        // The loop has to turn first: before a finished step's result is delivered no search has
        // begun, and searching would be false too soon.
        test::spin(50ms);
        ASSERT_TRUE(test::waitUntil([&] { return !controller->searching(); }));
    }
    std::string hint() const { return controller->hintLabel()->text().toStdString(); }
    bool spinning() const { return controller->hintSpinner()->isSpinning(); }
    bool reading() const { return hint() == readingText; }
    // The model step's progress text, which the hint row shows after the hint.
    std::optional<std::string> progress() const {
        // Compares only the end of the hint, because the explanation of the plan may stand before
        // the progress text.
        const std::string shown = hint();
        for (const char* text : {similarWords, loadingModel, checking})
            if (shown.ends_with(text)) return text;
        return std::nullopt;
    }
    bool notes(const std::string& note) const { return hint().find(note) != std::string::npos; }
    // A reference to the controller's own list, which changes with the next search. Copy it to
    // compare the rows before and after a step.
    const std::vector<int32_t>& rows() const { return controller->results(); }
    std::set<int32_t> shown() const { return {rows().begin(), rows().end()}; }
    // In row order, so the result can be compared directly with the first rows of the table.
    std::vector<int32_t> marked() const {
        std::vector<int32_t> ids;
        for (int row = 0; row < controller->resultsModel()->rowCount(); ++row)
            if (controller->resultsModel()->index(row, ResultsModel::name).data(ResultsModel::bestGuessRole).toBool())
                ids.push_back(rows()[size_t(row)]);
        return ids;
    }
    static std::set<int32_t> both(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
        std::set<int32_t> ids(a.begin(), a.end());
        ids.insert(b.begin(), b.end());
        return ids;
    }
};

TEST_F(DescribeMode, RulesResultsThenRefinedResultsThenBestGuessesFirstWithTheNote) {
    // Supplies the refinement without a model: "bill" as another word for "invoice" brings the two
    // bills into the results.
    const ScopedEnv alternatives("TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})");
    const ScopedEnv fake("TOVRICK_FAKE_PICKS", "3");
    open();
    describe(QStringLiteral("invoice pdf"));
    EXPECT_EQ(hint(), "Reading your description\u2026");
    EXPECT_TRUE(spinning());
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(controller->emptyLabel()->isVisible());

    step();  // the plan
    EXPECT_FALSE(reading());
    EXPECT_EQ(shown(), std::set<int32_t>(invoices.begin(), invoices.end())) << "the rules plan's results";
    EXPECT_EQ(progress(), similarWords) << hint();
    EXPECT_TRUE(spinning());

    step();  // the refinement
    EXPECT_FALSE(progress()) << hint();
    EXPECT_EQ(shown(), both(invoices, bills)) << "the refined plan's results";
    EXPECT_TRUE(marked().empty());
    EXPECT_EQ(steps.waiting(), 1u) << "the fake picks' plan run is a step of its own, off the main thread";

    // Copied, because the picks are about to reorder the rows. The three picks must be the first
    // three of this order.
    const std::vector<int32_t> order = rows();
    step();  // the fake picks
    ASSERT_EQ(rows().size(), 4u);
    EXPECT_EQ(marked(), std::vector<int32_t>(order.begin(), order.begin() + 3));
    EXPECT_EQ(std::vector<int32_t>(rows().begin(), rows().begin() + 3), marked()) << "the picks go first";
    // Guards the subtraction below, which is unsigned and would wrap around if the hint were
    // shorter than the note.
    ASSERT_GE(hint().size(), std::string(" \u00B7 Best guesses first").size());
    EXPECT_EQ(hint().substr(hint().size() - std::string(" \u00B7 Best guesses first").size()),
              " \u00B7 Best guesses first")
        << hint();
    EXPECT_FALSE(spinning());
}

TEST_F(DescribeMode, TheFakePicksCountIsASignAndDigitsAndANegativeOneGivesNone) {
    // A value that is a number brings the note even when it gives no picks, as with 0 and -2. A
    // number too large to hold picks all seven PDFs, while 2x is no number and leaves the hint
    // without a note.
    const struct {
        const char* value;
        size_t picks;
        bool noted;
    } cases[] = {
        {"2", 2, true},   {"+1", 1, true}, {"0", 0, true},  {"-2", 0, true}, {"99999999999999999999999", 7, true},
        {"2x", 0, false}, {"", 0, false},  {" 2", 0, false}};
    open(false);
    for (const auto& c : cases) {
        const ScopedEnv fake("TOVRICK_FAKE_PICKS", c.value);
        // Nothing to refine: the plan's results are what the picks are taken from.
        describe(QStringLiteral("pdf"));
        // The steps run freely here, so the test polls until the description is read, no step is
        // running and no search is under way.
        ASSERT_TRUE(test::waitUntil([&] { return !reading() && steps.finishWithin(0ms) && !controller->searching(); }));
        settle();
        EXPECT_EQ(marked().size(), c.picks) << c.value;
        EXPECT_EQ(notes("Best guesses first"), c.noted) << c.value << ": " << hint();
        // Each round describes the same text, which would not be read again without this.
        forget();
    }
}

TEST_F(DescribeMode, TheFirstProgressTextSaysWhetherTheModelIsStillLoading) {
    runner.emplace();
    const ScopedEnv alternatives("TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})");
    open();

    describe(QStringLiteral("invoice pdf"));
    step();
    EXPECT_EQ(progress(), similarWords) << "no model file: the on-device model";
    drain();

    // From here on there is a model file, but its runner starts only when the check first asks it,
    // which happens in the drain below.
    runner->script(json{{"content", "no"}});
    // Differs by one letter from the description before it, so that Return reads it as a new one.
    // The third round changes it back.
    describe(QStringLiteral("invoice pdfs"));
    step();
    EXPECT_EQ(progress(), loadingModel) << "a model file whose runner has not started";
    drain();
    ASSERT_TRUE(LlamaModel::shared().isReady()) << "the check started the runner";

    describe(QStringLiteral("invoice pdf"));
    step();
    EXPECT_EQ(progress(), similarWords) << "the runner is ready";
    drain();
}

TEST_F(DescribeMode, TheModelsPickGoesFirstWithItsBadgeAndItsNote) {
    runner.emplace();
    const ScopedEnv alternatives("TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})");
    struct Case {
        const char* what;
        // The model answers "no" unless the question contains the text under "when". In the first
        // case only bill 1.pdf gets a yes, so the picks are {1}.
        json script;
        std::vector<size_t> picks;  // positions in bills
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {"one yes",
         json{{"content", "no"}, {"replies", json::array({json{{"when", "bill 1.pdf:"}, {"content", "yes"}}})}},
         {1},
         " \u00B7 Best guess first"},
        {"two yes",
         json{{"content", "no"},
              {"replies", json::array({json{{"when", "bill 1.pdf:"}, {"content", "yes"}},
                                       json{{"when", "bill 0.pdf:"}, {"content", "yes"}}})}},
         {0, 1},
         " \u00B7 2 best guesses first"},
        {"none fits", json{{"content", "no"}}, {}, " \u00B7 No file fits every detail"},
    };
    open(false);
    for (const Case& c : cases) {
        runner->script(c.script);
        describe(QStringLiteral("invoice pdf"));
        // The picks have arrived, or the check has given up, once neither the reading text nor a
        // progress text is left.
        ASSERT_TRUE(test::waitUntil([&] { return !progress() && !reading(); }, 20s)) << c.what;
        ASSERT_TRUE(steps.finishWithin(20s));
        settle();
        std::vector<int32_t> expected;
        for (const size_t at : c.picks) expected.push_back(bills[at]);
        const std::vector<int32_t> picks = marked();
        // Compared as sets, since the order among several picks is not laid down. The check below
        // then requires the top rows to be the marked ones, in the same order.
        EXPECT_EQ(std::set<int32_t>(picks.begin(), picks.end()), std::set<int32_t>(expected.begin(), expected.end()))
            << c.what;
        ASSERT_GE(rows().size(), expected.size());
        EXPECT_EQ(std::vector<int32_t>(rows().begin(), rows().begin() + long(expected.size())), picks)
            << c.what << ": the picks go first";
        ASSERT_TRUE(c.note);
        // Takes the end of the hint; the min keeps the start from wrapping around when the hint is
        // shorter than the note.
        EXPECT_EQ(hint().substr(hint().size() - std::min(hint().size(), c.note->size())), *c.note)
            << c.what << ": " << hint();
        EXPECT_FALSE(spinning()) << c.what;
        forget();
    }
}

TEST_F(DescribeMode, AHangingModelLeavesTheRulesResultsOnceTheTimeLimitsPass) {
    runner.emplace();
    // A reply takes 60 seconds, far beyond the limits set in open, so the steps must end by giving
    // up and not by being answered.
    runner->script(json{{"replyDelayMs", 60'000}});
    open(false);
    const auto start = std::chrono::steady_clock::now();
    describe(QStringLiteral("invoice pdf"));
    ASSERT_TRUE(test::waitUntil([&] { return progress() == std::optional<std::string>(checking); }, 20s)) << hint();
    EXPECT_EQ(shown(), std::set<int32_t>(invoices.begin(), invoices.end())) << "the rules plan stays";
    ASSERT_TRUE(test::waitUntil([&] { return !progress(); }, 20s));
    settle();
    // Far below the 60 seconds of one reply, which shows that the window did not wait for the
    // answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(shown(), std::set<int32_t>(invoices.begin(), invoices.end()));
    EXPECT_TRUE(marked().empty());
    // A check that ran out of time ends with the same note as one in which no file was accepted.
    EXPECT_NE(hint().find("No file fits every detail"), std::string::npos) << hint();
    EXPECT_FALSE(spinning());
    // Without this the test would also pass if the model had not been asked at all.
    EXPECT_FALSE(runner->completions().empty()) << "the model was asked";
}

TEST_F(DescribeMode, AKeystrokeDuringAStepLeavesNothingOfThatStepShown) {
    runner.emplace();
    runner->script(json{{"content", "yes"}});
    const ScopedEnv alternatives("TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})");
    open();
    describe(QStringLiteral("invoice pdf"));
    step();  // the plan
    ASSERT_EQ(shown(), std::set<int32_t>(invoices.begin(), invoices.end()));

    // Makes the field read "invoice pdfs". The plan's rows stay on show, but the steps still to
    // come belong to a text that is no longer there.
    type(QStringLiteral("s"));
    EXPECT_EQ(hint(), MainWindowController::pressReturn);
    EXPECT_EQ(shown(), std::set<int32_t>(invoices.begin(), invoices.end())) << "the rows stay until Return";
    EXPECT_FALSE(spinning());

    step();  // the refinement, of the old text
    for (const int32_t bill : bills) EXPECT_EQ(shown().count(bill), 0u) << "a refined row of the old text";
    EXPECT_EQ(hint(), MainWindowController::pressReturn) << "no progress of the old text";
    EXPECT_FALSE(spinning());
    // The chain of the old text goes on to its last step even though nothing of it is shown; step
    // would fail here if no step were waiting.
    step();  // the picks, of the old text
    EXPECT_TRUE(steps.idle()) << "the old text's check did end";
    EXPECT_TRUE(marked().empty());
    EXPECT_EQ(hint(), MainWindowController::pressReturn);
    EXPECT_FALSE(spinning());

    // The new text is read from the start.
    pressReturn();
    EXPECT_TRUE(reading()) << hint();
    EXPECT_TRUE(marked().empty()) << "picks of the old text";
    drain();
}

TEST_F(DescribeMode, EmptyingTheFieldTakesTheRowsAwayAndTheDescriptionIsReadAgain) {
    open(false);
    describe(QStringLiteral("invoice pdf"));
    ASSERT_TRUE(test::waitUntil([&] { return !reading() && !rows().empty(); }));
    ASSERT_TRUE(steps.finishWithin(5s));
    settle();

    // Selects everything and deletes it by keyboard, so the field is emptied as a user would do
    // it.
    QTest::keyClick(controller->searchField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(controller->searchField(), Qt::Key_Backspace);
    ASSERT_TRUE(controller->searchField()->text().isEmpty());
    EXPECT_TRUE(rows().empty()) << "rows of the description left under the empty field";
    EXPECT_TRUE(hint().empty()) << hint();
    EXPECT_FALSE(spinning());
    EXPECT_TRUE(controller->emptyLabel()->isVisible());

    // The same description typed again is read again on Return.
    type(QStringLiteral("invoice pdf"));
    pressReturn();
    // Still reading although the steps run freely: the plan's result needs Qt's loop, which has
    // not turned since Return.
    EXPECT_TRUE(reading()) << hint();
    drain();
    EXPECT_EQ(shown(), std::set<int32_t>(invoices.begin(), invoices.end()));
}

TEST_F(DescribeMode, SwitchingModesStopsTheSpinnerAndLateStepsChangeNothing) {
    const ScopedEnv alternatives("TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})");
    open();
    describe(QStringLiteral("invoice pdf"));
    ASSERT_TRUE(spinning());
    controller->toggleDescribe();  // while the description is being read
    settle();
    EXPECT_FALSE(reading()) << hint();
    EXPECT_FALSE(spinning());
    // What standard mode shows for the same text. Each dropped step below must leave exactly these
    // rows and this hint.
    const std::set<int32_t> standard = shown();
    const std::string standardHint = hint();

    step();  // the plan, dropped
    EXPECT_EQ(shown(), standard);
    EXPECT_EQ(hint(), standardHint);
    EXPECT_EQ(steps.waiting(), 0u) << "a dropped plan starts no refinement";

    // Back in AI mode the field's text is read at once; switching away during the refinement drops it.
    controller->toggleDescribe();
    // No Return is needed here, as the field already holds text when the mode is switched on.
    ASSERT_TRUE(reading());
    step();
    ASSERT_TRUE(progress()) << hint();
    controller->toggleDescribe();
    settle();
    EXPECT_FALSE(spinning());
    // In describe mode the tooltip explains the plan, so it has to go together with the mode.
    EXPECT_TRUE(controller->hintLabel()->toolTip().isEmpty()) << "a plan is still explained";
    step();  // the refinement, dropped
    EXPECT_EQ(shown(), standard);
    EXPECT_EQ(hint(), standardHint);
    EXPECT_TRUE(marked().empty());

    // AI search switched off in the settings while the description is read does the same.
    controller->toggleDescribe();
    ASSERT_TRUE(reading());
    Settings::d().setBool(SettingsKey::aiSearch, false);
    // The window takes up the changed setting from this notification.
    center.post(NotificationName::settingsChanged);
    settle();
    EXPECT_FALSE(reading());
    EXPECT_FALSE(spinning());
    step();  // the plan, dropped
    EXPECT_EQ(shown(), standard);
    EXPECT_EQ(steps.waiting(), 0u);
}

TEST_F(DescribeMode, AReplacedIndexTakesTheBestGuessesAway) {
    // Optional, so that the test can lift the variable halfway and let the scripted model do the
    // judging.
    std::optional<ScopedEnv> fake(std::in_place, "TOVRICK_FAKE_PICKS", "2");
    open(false);
    describe(QStringLiteral("invoice pdf"));
    ASSERT_TRUE(test::waitUntil([&] { return marked().size() == 2; }));
    settle();
    ASSERT_EQ(marked().size(), 2u);

    // The same ids now name other files.
    fillIndex("receipt");
    // Marks are kept by id, and the ids of the bills now belong to files called receipt. Guesses
    // made before the replacement must therefore go.
    center.post(NotificationName::indexReplaced);
    settle();
    EXPECT_TRUE(marked().empty());
    EXPECT_FALSE(notes("Best guesses first")) << hint();
    EXPECT_EQ(shown(), std::set<int32_t>(invoices.begin(), invoices.end())) << "the plan runs on the new index";

    // Picks judged on the old index that arrive after the replacement are not shown either.
    fake.reset();
    runner.emplace();
    // The delay keeps the check busy long enough for the index to be replaced in the middle of it.
    runner->script(json{{"content", "yes"}, {"replyDelayMs", 200}});
    describe(QStringLiteral("invoice pdfs"));
    ASSERT_TRUE(test::waitUntil([&] { return progress() == std::optional<std::string>(checking); }, 20s));
    // Waiting for one more question than at this point makes sure that the check is running when
    // the index changes.
    const size_t asked = runner->completions().size();
    ASSERT_TRUE(test::waitUntil([&] { return runner->completions().size() > asked; }, 20s)) << "the check is under way";
    fillIndex("statement");
    center.post(NotificationName::indexReplaced);
    ASSERT_TRUE(test::waitUntil([&] { return !progress(); }, 20s));
    settle();
    EXPECT_TRUE(marked().empty());
    EXPECT_FALSE(notes("best guess")) << hint();
}

// As the tool says on stderr: the rules alone read the description when no model can run.
TEST_F(DescribeMode, WithoutAModelTheHintSaysOnlyTheRulesReadTheDescription) {
    open();
    describe(QStringLiteral("invoice pdf"));
    step();  // the plan
    drain();
    // Compared with what the application itself says, so the hint must carry the whole note and
    // not just a part of it.
    const std::optional<std::string> note = AIModelChoice::rulesOnlyNote();
    ASSERT_TRUE(note) << "the on-device model cannot run on Linux";
    EXPECT_NE(note->find("Only Zarvo\u2019s own rules read the description."), std::string::npos) << *note;
    EXPECT_TRUE(notes(*note)) << hint();
    EXPECT_TRUE(controller->hintLabel()->toolTip().contains(QStringLiteral("rules")));
    EXPECT_EQ(shown(), std::set<int32_t>(invoices.begin(), invoices.end()));

    // Standard mode reads no description and says nothing of the model.
    controller->toggleDescribe();
    settle();
    EXPECT_FALSE(notes("own rules")) << hint();
}

TEST_F(DescribeMode, APlanFromTheEnvironmentRunsWithoutAModelAndFoldersShowWhatTheyHold) {
    runner.emplace();
    // Ready to say yes, so that a model step started by mistake would leave a trace in
    // completions, which is checked to be empty below.
    runner->script(json{{"content", "yes"}});
    // With "holds" set, the plan looks for folders that contain PDFs instead of the PDFs
    // themselves.
    const ScopedEnv plan("TOVRICK_AI_PLAN", R"({"names": [], "kinds": ["pdf"], "holds": true})");
    open(false);
    describe(QStringLiteral("folders with pdfs"));
    ASSERT_TRUE(test::waitUntil([&] { return !reading() && !rows().empty(); }));
    ASSERT_TRUE(steps.finishWithin(5s));
    settle();
    EXPECT_FALSE(progress()) << hint();
    EXPECT_FALSE(spinning());
    EXPECT_TRUE(runner->completions().empty()) << "no model step follows a plan from the environment";
    ASSERT_EQ(rows().size(), 2u) << "Documents and Photos";
    ResultsModel& table = *controller->resultsModel();
    std::set<std::string> sizes;
    for (int row = 0; row < 2; ++row)
        sizes.insert(table.index(row, ResultsModel::size).data().toString().toStdString());
    // Documents has four, two invoices and two bills, as the text draft does not count; Photos has
    // three. A set is used because the order of the rows does not matter here.
    EXPECT_EQ(sizes, (std::set<std::string>{"3 PDFs", "4 PDFs"}));
    for (int row = 0; row < 2; ++row) {
        const auto held = table.holding(row);
        ASSERT_TRUE(held);
        EXPECT_EQ(table.index(row, ResultsModel::date).data().toString().toStdString(),
                  Calendar::mediumDateShortTime(double(held->newest)));
        // The limit is the time of invoice 1.pdf, the newest PDF in Documents. The newest in
        // Photos is later, at 1'766'000'002.
        EXPECT_GE(held->newest, 1'765'100'000u) << "the newest of the folder's files";
    }
}

TEST_F(DescribeMode, ThePickStepNeverWaitsForTheMainThread) {
    runner.emplace();
    // A delay of 300 ms per reply, so that the window is taken away while the model is still being
    // asked.
    runner->script(json{{"content", "yes"}, {"replyDelayMs", 300}});
    const ScopedEnv alternatives("TOVRICK_AI_ALTS", R"({"invoice": ["bill"]})");
    open(false);
    describe(QStringLiteral("invoice pdf"));
    // The check is under way: the model is being asked about the candidates.
    ASSERT_TRUE(test::waitUntil([&] { return runner->completions().size() >= 1; }, 20s));
    // The window goes and the main thread stops turning, as at quit; the steps still end.
    controller.reset();
    // finishWithin blocks the main thread without turning Qt's loop, so a step that waited for
    // that thread would run into the ten seconds and fail the test.
    EXPECT_TRUE(steps.finishWithin(10s));
}

}  // namespace
}  // namespace zarvo
