// Describe mode of the main window: Return reads the description into a plan by the fixed rules,
// whose results show at once; a language model may then refine the plan and judge its top files,
// whose best guesses go first. The search flow runs the steps; the window shows each as it ends.

#include "ui/mainwindow/MainWindowController.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/mainwindow/ResultsModel.h"

namespace zarvo {

namespace {

constexpr char readingText[] = "Reading your description\u2026";

std::optional<std::string> pickNote(const SearchFlow::Picked& picked, const std::optional<SearchPlan>& plan) {
    const size_t picks = picked.picks.size();
    switch (picked.by) {
        case SearchFlow::Picked::By::developer: return "Best guesses first";
        case SearchFlow::Picked::By::nobody: return std::nullopt;
        case SearchFlow::Picked::By::model: break;
    }
    if (picks == 1) return "Best guess first";
    if (picks > 1) return std::to_string(picks) + " best guesses first";
    if (plan && !plan->names.empty()) return "No file fits every detail";
    return std::nullopt;
}

}  // namespace

void MainWindowController::clearDescription() {
    flow_->forget();
    aiText_.reset();
    aiPlan_.reset();
    aiWorking_ = false;
    aiRefining_.reset();
    aiPicks_.clear();
    aiPickNote_.reset();
    results_->setBestGuesses({});
}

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
    if (text.empty()) return;
    aiWorking_ = true;
    aiText_ = text;
    aiPlan_.reset();
    aiPicks_.clear();
    aiPickNote_.reset();
    results_->setBestGuesses({});
    searchHint_ = readingText;
    clearResults();
    updateHint();
    updateStatus();
    if (!flow_->describe(text)) {
        // Nothing can read it: back to the description not read.
        clearDescription();
        searchHint_ = pressReturn;
        updateHint();
        updateStatus();
    }
}

void MainWindowController::renderDescribeStep(const SearchFlow::State& state) {
    if (const auto* read = std::get_if<SearchFlow::PlanRead>(&state)) {
        aiPlan_ = read->plan;
        aiRefining_.reset();
        aiWorking_ = false;
        runSearch(false);
    } else if (const auto* working = std::get_if<SearchFlow::Working>(&state)) {
        // The check still runs for a description the user is already changing, but says nothing.
        if (working->step == SearchFlow::Working::Step::checking && trimmedField() != aiText_) return;
        aiRefining_ = working->progress;
        updateHint();
    } else if (const auto* refined = std::get_if<SearchFlow::Refined>(&state)) {
        aiRefining_.reset();
        if (refined->plan) aiPlan_ = *refined->plan;
        runSearch(true);
    } else if (const auto* picked = std::get_if<SearchFlow::Picked>(&state)) {
        aiRefining_.reset();
        aiPicks_ = picked->picks;
        aiPickNote_ = pickNote(*picked, aiPlan_);
        results_->setBestGuesses(std::set<int32_t>(aiPicks_.begin(), aiPicks_.end()));
        runSearch(true);
    } else if (std::holds_alternative<SearchFlow::StepsEnded>(state)) {
        if (!aiRefining_) return;
        aiRefining_.reset();
        updateHint();
        updateStatus();
    }
}

}  // namespace zarvo
