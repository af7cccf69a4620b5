/*
 * Turns what the user asks into requests for the flow, and the states the flow reports back into
 * what the window renders. An edit only changes the asked text and options; run() builds a request
 * from them, search() records what it is for, and take() receives the answers. What was searched
 * and what is shown are kept apart, the second following only once an answer is rendered, so an
 * index change can search again while the old rows stay up. A description read by describe() feeds
 * its plan and picks into later requests through the same run().
 */
#include "searchflow/SearchSession.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/AppModel.h"
#include "platform/FormatCount.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "plansearch/ContentMatches.h"
#include "platform/TextPieces.h"
#include "search/ScopePrefix.h"

namespace zarvo {

namespace {

// The note follows who picked, then how many: three picks by the model give "3 best guesses
// first". With no picks, a plan that has names gives "No file fits every detail", and otherwise
// there is no note.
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
    // Reached only when no chosen entry is left among the rows. Place 7 in a list of 5 gives row
    // 4; the check for an empty list comes first because size() - 1 would wrap around.
    if (rows.empty() && chosen.place && !shown.empty()) rows.push_back(std::min(*chosen.place, shown.size() - 1));
    return rows;
}

SearchQuery SearchSession::query(const std::string& text) {
    return SearchQuery(text, !Settings::d().getBool(SettingsKey::indexSystem));
}

std::string SearchSession::resultCount(size_t count) {
    return count == 1 ? "1 result" : formatCount(static_cast<int64_t>(count)) + " results";
}

Expected<void> SearchSession::mayBeSearched(const SearchQuery& query) {
    // An empty refusal counts as none, which also means there is a first letter to capitalise
    // below.
    if (!query.refusal || query.refusal->empty()) return {};
    std::string text = *query.refusal;
    // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return Failure{text + "."};
}

std::shared_ptr<SearchSession> SearchSession::make(Services services, SearchFlow::Delays delays, Reading reading,
                                                   std::function<void(const Report&)> render) {
    return std::make_shared<SearchSession>(std::move(services), delays, reading, std::move(render));
}

SearchSession::SearchSession(Services services, SearchFlow::Delays delays, Reading reading,
                             std::function<void(const Report&)> render)
    : main_(services.main),
      timers_(services.timers),
      reading_(reading),
      render_(std::move(render)) {
    AppModel& model = services.model;
    // The flow lives no longer than the session and reports on the main thread only.
    flow_ = SearchFlow::make({model.reader(), model.searchQueue(), model.contentQueue(), services.main, services.timers,
                              services.limits, std::move(services.startStep)},
                             delays, [this](const SearchFlow::State& state) { take(state); });
}

std::string SearchSession::trimmed() const { return std::string(stripped(asked_.text)); }

std::string SearchSession::searchedText() const {
    // A folder the query language cannot quote gives no scope: the text alone.
    const std::string prefix = asked_.scope ? ScopePrefix::forFolder(*asked_.scope).value_or("") : "";
    return prefix + asked_.text;
}

SearchQuery SearchSession::query() const { return query(searchedText()); }

std::optional<SearchFlow::Request> SearchSession::request() const {
    const std::string text = searchedText();
    SearchQuery read = query(text);
    // The blank check looks at the asked text alone, because searchedText() still holds the
    // folder's prefix when the field is blank.
    if (trimmed().empty() || read.isEmpty()) return std::nullopt;
    SearchFlow::Request request(text, std::move(read));
    request.sort = asked_.sort;
    request.scope = asked_.scope;
    if (!asked_.ai) return request;
    if (reading_ == Reading::asTyped) {
        request.description = asked_.text;
        return request;
    }
    // Once the text differs from the description read there is no plan for it, so run() clears the
    // search and reports Unsearched until the new text is described.
    const SearchPlan* plan = planFor(trimmed());
    if (!plan) return std::nullopt;
    request.plan = *plan;
    request.picks = description_.picks;
    return request;
}

void SearchSession::run(bool keepChosen) {
    std::optional<SearchFlow::Request> asked = request();
    if (!asked) {
        clear();
        render_(Unsearched{});
        return;
    }
    search(std::move(*asked), keepChosen);
    render_(Started{});
}

bool SearchSession::showsAsked() const {
    const std::optional<SearchFlow::Request> asked = request();
    return asked && shows(*asked);
}

void SearchSession::search(SearchFlow::Request request, bool keepChosen) {
    heldNames_.reset();
    heldNamesTimer_.cancel();
    searched_ = {request.text, request.description.has_value()};
    // Rows are held only for a refresh of the very text whose mentioning files are on screen; a
    // run the user starts shows its names at once. This and the lines below read the request, so
    // they must come before it is moved into the flow.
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
    // Only the text and the way it was read are compared: the same text under another sort still
    // counts as shown.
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
        // joining_ is true only while render_ runs, so that is the only time heldNames() gives the
        // window the names to put these files with. The held names reach the screen here too, so
        // shown_ catches up now.
        joining_ = heldNames_.has_value();
        heldNamesTimer_.cancel();
        if (joining_) shown_ = searched_;
        // Set before rendering, so a window that drops these rows while it renders can still call
        // mentionsGone() and have it last.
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
    // True only for the first names of a search. Names that come later, or that the hold timer
    // passes in again, find searching_ false and are not held a second time.
    const bool first = searching_;
    searching_ = false;
    if (refreshAfterSearch_) {
        refreshAfterSearch_ = false;
        std::weak_ptr<SearchSession> self = weak_from_this();
        rerunTimer_ = timers_.once(main_, refreshDelay, [self] {
            const std::shared_ptr<SearchSession> session = self.lock();
            // A search running by then began after the index change that asked for this re-run, so
            // none is needed.
            if (session && !session->searching_) session->refresh();
        });
    }
    if (first && holdMentions_) {
        holdMentions_ = false;
        // Nothing is rendered and shown_ stays as it was: the old rows remain until the mentioning
        // files arrive or the timer below gives up on them.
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
    // Changes within one delay share a re-run: with changes at 0, 0.3 and 0.9 seconds, the text is
    // searched once, at 1 second.
    if (refreshPending_) return;
    refreshPending_ = true;
    std::weak_ptr<SearchSession> self = weak_from_this();
    refreshTimer_ = timers_.once(main_, refreshDelay, [self] {
        const std::shared_ptr<SearchSession> session = self.lock();
        if (!session) return;
        session->refreshPending_ = false;
        // A search may have started during the delay; the refresh then waits for its answer, and
        // found() schedules it.
        if (session->searching_) session->refreshAfterSearch_ = true;
        else session->refresh();
    });
}

void SearchSession::refresh() {
    // Set only for the length of this call: search() turns it into holdMentions_ and
    // refreshesShown_, which last until the answer.
    refreshing_ = true;
    run(true);
    refreshing_ = false;
}

void SearchSession::stopRefreshing() {
    refreshTimer_.cancel();
    rerunTimer_.cancel();
    // The cancelled timer can no longer lower this flag, and while it is up contentChanged()
    // ignores every change.
    refreshPending_ = false;
    refreshAfterSearch_ = false;
}

const SearchPlan* SearchSession::planFor(const std::string& trimmed) const {
    // No description read compares unequal to any text. The pointer returned leads into
    // description_, so it must not be kept across a change of the description.
    if (!description_.plan || description_.text != trimmed) return nullptr;
    return &*description_.plan;
}

bool SearchSession::describe() {
    const std::string text = trimmed();
    // Must be in place before the flow is asked, as take() sends the steps to describeStep() only
    // when a description's text is set. The old plan and picks go at once, while the earlier
    // progress stays until a state replaces it.
    description_ = Description{text, std::nullopt, true, description_.progress, {}, std::nullopt};
    mentionsShownFor_.reset();
    if (flow_->describe(text)) return true;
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

bool SearchSession::edited() {
    // Only the progress goes on an edit. The plan and picks stay, so typing the same description
    // again makes planFor() find them without another reading.
    if (description_.text == trimmed()) return false;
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
        if (working->step == SearchFlow::Working::Step::checking && trimmed() != read.text) return;
        read.progress = working->progress;
    } else if (const auto* refined = std::get_if<SearchFlow::Refined>(&state)) {
        read.progress.reset();
        // When no plan came back, the one read by the rules stays in use.
        if (refined->plan) read.plan = *refined->plan;
    } else if (const auto* picked = std::get_if<SearchFlow::Picked>(&state)) {
        read.progress.reset();
        read.picks = picked->picks;
        read.pickNote = pickNote(*picked, read.plan);
    } else if (std::holds_alternative<SearchFlow::StepsEnded>(state)) {
        // No progress is on show, so the window has nothing to take down and is not told.
        if (!read.progress) return;
        read.progress.reset();
    }
    render_(state);
    // Each plan is searched as it comes, the rows chosen on the rules plan's kept after it.
    if (std::holds_alternative<SearchFlow::PlanRead>(state)) run(false);
    else if (std::holds_alternative<SearchFlow::Refined>(state) || std::holds_alternative<SearchFlow::Picked>(state))
        run(true);
}

}  // namespace zarvo
