#include "searchflow/SearchSession.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/FormatCount.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "plansearch/ContentMatches.h"

namespace zarvo {

namespace {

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

std::vector<size_t> SearchSession::keptRows(const std::vector<int32_t>& shown, const Chosen& chosen) {
    std::vector<size_t> rows;
    for (size_t row = 0; row < shown.size(); ++row)
        if (chosen.ids.count(shown[row])) rows.push_back(row);
    if (rows.empty() && chosen.place && !shown.empty()) rows.push_back(std::min(*chosen.place, shown.size() - 1));
    return rows;
}

SearchQuery SearchSession::query(const std::string& text) {
    return SearchQuery(text, !Settings::d().getBool(SettingsKey::indexSystem));
}

std::string SearchSession::resultCount(size_t count) {
    return count == 1 ? "1 result" : formatCount(static_cast<int64_t>(count)) + " results";
}

std::optional<std::string> SearchSession::refusalText(const SearchQuery& query) {
    if (!query.refusal || query.refusal->empty()) return std::nullopt;
    std::string text = *query.refusal;
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

std::shared_ptr<SearchSession> SearchSession::make(SearchFlow::Services services, SearchFlow::Delays delays,
                                                   std::function<void(const SearchFlow::State&)> render,
                                                   std::function<void()> rerun) {
    return std::make_shared<SearchSession>(std::move(services), delays, std::move(render), std::move(rerun));
}

SearchSession::SearchSession(SearchFlow::Services services, SearchFlow::Delays delays,
                             std::function<void(const SearchFlow::State&)> render, std::function<void()> rerun)
    : main_(services.main),
      timers_(services.timers),
      render_(std::move(render)),
      rerun_(std::move(rerun)) {
    // The flow lives no longer than the session and reports on the main thread only.
    flow_ = SearchFlow::make(std::move(services), delays, [this](const SearchFlow::State& state) { take(state); });
}

void SearchSession::search(SearchFlow::Request request, bool keepChosen) {
    heldNames_.reset();
    heldNamesTimer_.cancel();
    searched_ = {request.text, request.description.has_value()};
    holdMentions_ = refreshing_ && !request.plan && mentionsShownFor_ == request.text;
    keepChosen_ = keepChosen;
    refreshesShown_ = refreshing_ && shows(request);
    searchedPlan_ = request.plan;
    searching_ = true;
    flow_->search(std::move(request));
}

void SearchSession::clear() {
    heldNames_.reset();
    heldNamesTimer_.cancel();
    flow_->cancel();
    searching_ = false;
    shown_.reset();
    mentionsShownFor_.reset();
}

bool SearchSession::shows(const SearchFlow::Request& request) const {
    return shown_ && *shown_ == Searched{request.text, request.description.has_value()};
}

std::optional<std::string> SearchSession::hint(const SearchFlow::Found& found) const {
    const std::optional<std::string>& note = description_.pickNote;
    if (!searchedPlan_ || !note) return found.hint;
    return found.hint ? *found.hint + " \u00B7 " + *note : *note;
}

void SearchSession::take(const SearchFlow::State& state) {
    if (const auto* names = std::get_if<SearchFlow::Found>(&state)) {
        found(*names);
    } else if (const auto* content = std::get_if<SearchFlow::ContentFound>(&state)) {
        joining_ = heldNames_.has_value();
        heldNamesTimer_.cancel();
        if (joining_) shown_ = searched_;
        if (!content->found.extra.empty()) mentionsShownFor_ = searched_.text;
        render_(state);
        joining_ = false;
        heldNames_.reset();
    } else if (description_.text) {
        describeStep(state);
    } else {
        render_(state);
    }
}

void SearchSession::found(const SearchFlow::Found& names) {
    const bool first = searching_;
    searching_ = false;
    if (refreshAfterSearch_) {
        refreshAfterSearch_ = false;
        std::weak_ptr<SearchSession> self = weak_from_this();
        rerunTimer_ = timers_.once(main_, refreshDelay, [self] {
            const std::shared_ptr<SearchSession> session = self.lock();
            if (session && !session->searching_) session->refresh();
        });
    }
    if (first && holdMentions_) {
        holdMentions_ = false;
        heldNames_ = names;
        std::weak_ptr<SearchSession> self = weak_from_this();
        heldNamesTimer_ = timers_.once(main_, ContentMatches::delay + contentHoldLimit, [self] {
            const std::shared_ptr<SearchSession> session = self.lock();
            if (!session || !session->heldNames_) return;
            const SearchFlow::Found held = std::move(*session->heldNames_);
            session->heldNames_.reset();
            session->found(held);
        });
        return;
    }
    shown_ = searched_;
    mentionsShownFor_.reset();
    render_(names);
}

void SearchSession::contentChanged(bool wanted) {
    if (!wanted) return;
    if (searching_) {
        refreshAfterSearch_ = true;
        return;
    }
    if (refreshPending_) return;
    refreshPending_ = true;
    std::weak_ptr<SearchSession> self = weak_from_this();
    refreshTimer_ = timers_.once(main_, refreshDelay, [self] {
        const std::shared_ptr<SearchSession> session = self.lock();
        if (!session) return;
        session->refreshPending_ = false;
        if (session->searching_) session->refreshAfterSearch_ = true;
        else session->refresh();
    });
}

void SearchSession::refresh() {
    refreshing_ = true;
    rerun_();
    refreshing_ = false;
}

const SearchPlan* SearchSession::planFor(const std::string& trimmed) const {
    if (!description_.plan || description_.text != trimmed) return nullptr;
    return &*description_.plan;
}

bool SearchSession::describe(const std::string& trimmed) {
    description_ = Description{trimmed, std::nullopt, true, description_.progress, {}, std::nullopt};
    typed_ = trimmed;
    mentionsShownFor_.reset();
    if (flow_->describe(trimmed)) return true;
    forgetDescription();
    return false;
}

void SearchSession::forgetDescription() {
    flow_->forget();
    description_ = {};
}

void SearchSession::dropDescribeSteps() {
    flow_->forget();
    description_.working = false;
    description_.progress.reset();
}

void SearchSession::forgetPicks() {
    description_.picks.clear();
    description_.pickNote.reset();
}

bool SearchSession::edited(const std::string& trimmed) {
    typed_ = trimmed;
    if (description_.text == trimmed) return false;
    description_.progress.reset();
    return true;
}

void SearchSession::describeStep(const SearchFlow::State& state) {
    Description& read = description_;
    if (const auto* plan = std::get_if<SearchFlow::PlanRead>(&state)) {
        read.plan = plan->plan;
        read.progress.reset();
        read.working = false;
    } else if (const auto* working = std::get_if<SearchFlow::Working>(&state)) {
        // The check still runs for a description the user is already changing, but says nothing.
        if (working->step == SearchFlow::Working::Step::checking && typed_ != read.text) return;
        read.progress = working->progress;
    } else if (const auto* refined = std::get_if<SearchFlow::Refined>(&state)) {
        read.progress.reset();
        if (refined->plan) read.plan = *refined->plan;
    } else if (const auto* picked = std::get_if<SearchFlow::Picked>(&state)) {
        read.progress.reset();
        read.picks = picked->picks;
        read.pickNote = pickNote(*picked, read.plan);
    } else if (std::holds_alternative<SearchFlow::StepsEnded>(state)) {
        if (!read.progress) return;
        read.progress.reset();
    }
    render_(state);
}

}  // namespace zarvo
