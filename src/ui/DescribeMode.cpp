// Describe mode of the main window: Return reads the description into a plan by the fixed rules,
// whose results show at once; a language model may then refine the plan and judge its top files,
// whose best guesses go first. Each step runs off the main thread and comes back on the main queue,
// where it does nothing once the window no longer shows its description in AI mode.

#include <QPointer>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "index/AppModel.h"
#include "models/AIPrompt.h"
#include "models/BestGuesses.h"
#include "models/Refinement.h"
#include "plansearch/PlanDispatch.h"
#include "plansearch/RulesPlan.h"
#include "ui/MainWindowController.h"
#include "ui/ModelStepTexts.h"
#include "ui/ModeControl.h"
#include "ui/ResultsModel.h"
#include "ui/ShownDescription.h"

namespace zarvo {

namespace {

// Put in searchHint_ by runDescribe() for the time between Return and the arrival of the plan.
constexpr char readingText[] = "Reading your description\u2026";

// TOVRICK_FAKE_PICKS: a sign and digits, else nothing. A negative count gives no pick, a count past
// the range every result.
std::optional<size_t> fakePickCount() {
    // "+3" gives 3 and "-2" gives 0, while an unset variable, "3x" or a lone "+" gives nothing and
    // leaves the real check in charge.
    const char* value = std::getenv("TOVRICK_FAKE_PICKS");
    if (!value) return std::nullopt;
    std::string_view text(value);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        // The sign is taken off by hand because std::from_chars does not accept a leading plus.
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    if (negative) return 0;
    size_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The text is digits only by now, so the one error left is a number too large for size_t.
    // SIZE_MAX then stands for every result, as no result list is longer and the cut in
    // checkBestGuesses() never applies.
    return error == std::errc() ? count : SIZE_MAX;
}

// The plan's results to the end, as its search shows them; none when the step went stale.
std::vector<int32_t> planResults(const SearchPlan& plan, AppModel& model, const IsCurrent& isCurrent) {
    std::optional<AISearch::PlanResult> found = AISearch::run(plan, model, isCurrent);
    return found ? std::move(found->first) : std::vector<int32_t>{};
}

// Names the index that a step's file ids belong to. The model's lock is held for the read because
// steps on worker threads call this as well as the main thread.
uint64_t indexSerial(AppModel& model) {
    std::lock_guard guard(model.lock);
    return model.indexSerial;
}

// Three picks give "3 best guesses first". With no picks, a note appears only when the plan has
// names; otherwise there is none.
std::optional<std::string> pickNote(size_t picks, const SearchPlan& plan) {
    if (picks == 1) return "Best guess first";
    if (picks > 1) return std::to_string(picks) + " best guesses first";
    if (!plan.names.empty()) return "No file fits every detail";
    return std::nullopt;
}

}  // namespace

// The gate for each result that comes back to the main thread: planRead(), the end of a refinement
// and picksArrived() all drop their result when this is false.
bool MainWindowController::stillShows(const std::string& text) const {
    return aiText_ && *aiText_ == text && aiMode();
}

// Call this after a change to aiText_ or the mode. Workers test the copy in shown_, not the
// window's own fields, so without the call they would go on judging by the old description.
void MainWindowController::updateShown() { shown_->show(aiMode(), aiText_); }

// With aiText_ empty, stillShows() is false for any text, so the results of steps still under way
// are dropped when they arrive. No step has to be cancelled here.
void MainWindowController::clearDescription() {
    aiText_.reset();
    aiPlan_.reset();
    aiWorking_ = false;
    aiRefining_.reset();
    aiPicks_.clear();
    aiPickNote_.reset();
    results_->setBestGuesses({});
    updateShown();
}

// runDescribe() takes its text from the search field and stillShows() requires AI mode, so the
// controls and the field are set before it is called.
void MainWindowController::describeForTesting(const std::string& text) {
    modeControl_->show();
    modeControl_->setSelectedSegment(1);
    modeControl_->overlay()->setVisible(true);
    searchField_->setText(QString::fromStdString(text));
    updatePlaceholder();
    runDescribe();
}

void MainWindowController::runDescribe() {
    const std::string text = trimmedField();
    // An empty field leaves the description, plan and results shown so far as they are.
    if (text.empty()) return;
    aiWorking_ = true;
    // The new text is set and passed on by updateShown() before the step starts, because the
    // step's result is accepted only if it still matches. The old plan, picks and note go with it,
    // so nothing of the previous description is shown beside the new one.
    aiText_ = text;
    aiPlan_.reset();
    aiPicks_.clear();
    aiPickNote_.reset();
    results_->setBestGuesses({});
    updateShown();
    searchHint_ = readingText;
    clearResults();
    updateHint();
    updateStatus();

    std::optional<std::string> fixed;
    // The variable is read here and copied into the step, so the worker does not read the
    // environment itself.
    if (const char* value = std::getenv("TOVRICK_AI_PLAN")) fixed = value;
    AppModel& model = model_;
    MainQueue& main = services_.notifications.mainQueue();
    // The window may be gone before the step ends. The QPointer then turns null, and it is tested
    // only in the task on the main queue, the thread where the window lives. The model and the
    // queue are captured by reference and must outlive the step.
    QPointer<MainWindowController> self(this);
    const bool started = services_.startStep([&model, &main, self, text, fixed] {
        std::optional<SearchPlan> plan;
        bool refine = false;
        if (fixed) plan = AIPrompt::parsePlan(*fixed);
        // A fixed plan that cannot be parsed falls back to the rules as well. It is still not
        // refined, since refine requires that no fixed plan was given.
        if (!plan) {
            plan = AISearch::rulesPlan(text, model);
            refine = !fixed && AISearch::willRefine(*plan);
        }
        main.async([self, text, plan = std::move(*plan), refine]() mutable {
            if (self) self->planRead(text, std::move(plan), refine);
        });
    });
    if (!started) {
        // Nothing can read it: back to the description not read.
        clearDescription();
        searchHint_ = pressReturn;
        updateHint();
        updateStatus();
    }
}

// Second stage, on the main thread. The search with this plan runs before any model step begins,
// so results are visible while the model works. A plan to be refined goes to startRefinement(),
// which leads on to checkBestGuesses(); any other goes there directly.
void MainWindowController::planRead(const std::string& text, SearchPlan plan, bool refine) {
    if (!stillShows(text)) return;
    aiPlan_ = plan;
    aiRefining_.reset();
    if (refine) aiRefining_ = ModelStepTexts::refining();
    aiWorking_ = false;
    runSearch(false);
    if (refine) startRefinement(text, std::move(plan));
    else checkBestGuesses(text, plan);
}

void MainWindowController::startRefinement(const std::string& text, SearchPlan rules) {
    QPointer<MainWindowController> self(this);
    // Shared by both outcomes: the worker's result comes here through the main queue, and a step
    // that could not start calls it directly with nothing. Without a refined plan, the rules' plan
    // stays in aiPlan_ and is the one checked for best guesses.
    auto finish = [self, text, rules](std::optional<SearchPlan> refined) {
        if (!self || !self->stillShows(text)) return;
        self->aiRefining_.reset();
        if (refined) self->aiPlan_ = *refined;
        self->runSearch(true);
        self->checkBestGuesses(text, refined ? *refined : rules);
    };
    MainQueue& main = services_.notifications.mainQueue();
    // The limits are copied into the step, so the worker has no need of the window or its
    // services.
    const bool started = services_.startStep([&main, finish, text, rules, limits = services_.limits] {
        std::optional<SearchPlan> refined = AISearch::refine(rules, text, limits);
        main.async([finish, refined = std::move(refined)]() mutable { finish(std::move(refined)); });
    });
    if (!started) finish(std::nullopt);
}

void MainWindowController::checkBestGuesses(const std::string& text, const SearchPlan& plan) {
    AppModel& model = model_;
    MainQueue& main = services_.notifications.mainQueue();
    QPointer<MainWindowController> self(this);
    // With a count set, the model is not asked: the first results of the plan serve as picks. A
    // count of 2 and results 7, 4, 9 give the picks 7 and 4.
    if (const std::optional<size_t> count = fakePickCount()) {
        const bool started = services_.startStep([&model, &main, self, shown = shown_, text, plan, count = *count] {
            // The serial is read before the search. If the index is replaced during it,
            // picksArrived() sees a different serial and drops the ids; a serial read afterwards
            // would match the new index and let old ids through.
            const uint64_t serial = indexSerial(model);
            std::vector<int32_t> picks = planResults(plan, model, ShownDescription::test(shown, text));
            if (picks.size() > count) picks.resize(count);
            main.async([self, text, serial, picks = std::move(picks)]() mutable {
                if (self) self->picksArrived(text, serial, std::move(picks), "Best guesses first");
            });
        });
        if (!started) picksArrived(text, indexSerial(model), {}, "Best guesses first");
        return;
    }
    // Without a check the results stay as the last search left them, with no picks and no note.
    if (!AISearch::canCheck() || std::getenv("TOVRICK_AI_PLAN")) return;
    // The check still runs for a description the user is already changing, but says nothing.
    if (trimmedField() == text) {
        aiRefining_ = ModelStepTexts::checking;
        updateHint();
    }
    const bool started = services_.startStep([&model, &main, self, shown = shown_, text, plan,
                                               limits = services_.limits] {
        const IsCurrent isCurrent = ShownDescription::test(shown, text);
        const uint64_t serial = indexSerial(model);
        const std::vector<int32_t> results = planResults(plan, model, isCurrent);
        std::vector<int32_t> picks = AISearch::bestGuesses(text, plan, results, model, isCurrent, limits);
        // The note needs the number of picks, so it is made before they are moved into the task
        // below.
        std::optional<std::string> note = pickNote(picks.size(), plan);
        main.async([self, text, serial, picks = std::move(picks), note = std::move(note)]() mutable {
            if (self) self->picksArrived(text, serial, std::move(picks), std::move(note));
        });
    });
    // Goes through the normal ending with no picks, which also removes the checking text set
    // above.
    if (!started) picksArrived(text, indexSerial(model), {}, pickNote(0, plan));
}

// Last stage, on the main thread, for real and faked picks alike. It ends the checking text even
// when there are no picks.
void MainWindowController::picksArrived(const std::string& text, uint64_t serial, std::vector<int32_t> picks,
                                        std::optional<std::string> note) {
    if (!stillShows(text)) return;
    aiRefining_.reset();
    // Ids of an index replaced meanwhile name other files now.
    if (serial != indexSerial(model_)) {
        picks.clear();
        note.reset();
    }
    // aiPicks_ keeps the order in which the guesses came, while the results model gets a set,
    // which has none. Both are in place before the search runs again.
    aiPicks_ = std::move(picks);
    aiPickNote_ = std::move(note);
    results_->setBestGuesses(std::set<int32_t>(aiPicks_.begin(), aiPicks_.end()));
    runSearch(true);
}

}  // namespace zarvo
