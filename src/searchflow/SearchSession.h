#pragma once
// What a window keeps of its searches, beside the flow that runs them: what the user asks (the
// text, the sort, the mode, the folder), which search of it is under way, when an index change
// searches it again, what stays on screen while it does, and the description read in AI mode with
// its plan, progress and best guesses. The window pushes each edit in and renders what the session
// reports; both windows own one and differ only in what they show of it. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "describe/SearchPlan.h"
#include "platform/Clock.h"
#include "platform/Timers.h"
#include "plansearch/SortDescriptor.h"
#include "search/SearchQuery.h"
#include "searchflow/SearchFlow.h"

namespace zarvo {

class AppModel;

class SearchSession : public std::enable_shared_from_this<SearchSession> {
public:
    // Index changes search the shown text again at most once in this while, never during a search.
    static constexpr Duration refreshDelay = std::chrono::seconds(1);
    // A re-run of a text whose rows include files that mention its words keeps those rows until
    // the re-run's own files that mention them replace them, or the names alone once that answer
    // is this much overdue: the rows never drop to the names and back.
    static constexpr Duration contentHoldLimit = std::chrono::seconds(3);

    // The description read in AI mode, and what the model steps made of it.
    struct Description {
        std::optional<std::string> text;  // trimmed; every other field belongs to it
        std::optional<SearchPlan> plan;
        bool working = false;                  // being read into a plan
        std::optional<std::string> progress;   // of the model step under way
        std::vector<int32_t> picks;            // best guesses, shown first
        std::optional<std::string> pickNote;   // added to the hint
    };

    // The rows chosen on screen: their entries and where they were (the first of them).
    struct Chosen {
        std::set<int32_t> ids;
        std::optional<size_t> place;
    };
    // The rows of `shown` to choose after the same search ran again: those of the chosen entries,
    // wherever they moved; else the row at the chosen place, within the list.
    static std::vector<size_t> keptRows(const std::vector<int32_t>& shown, const Chosen& chosen);

    // The text as a search reads it: noisy system folders left out unless the index holds them.
    static SearchQuery query(const std::string& text);
    // "1 result", "1,234 results".
    static std::string resultCount(size_t count);
    // Fails for a text that asks for more than a search may hold, with what a window shows in place
    // of results: the reason as a sentence.
    static Expected<void> mayBeSearched(const SearchQuery& query);

    // How AI mode reads the text: as a description read into a plan on Return, searched only by
    // that plan; or as typed, the described files first and the model steps once it rests.
    enum class Reading { onReturn, asTyped };

    // What the user asks, as last edited.
    struct Asked {
        std::string text;  // the field's, as typed
        std::optional<SortDescriptor> sort;
        bool ai = false;
        // A folder the search is limited to: its prefix goes before the text.
        std::optional<std::string> scope;
    };

    // What the session reports beside the flow's states: a search of what is asked started, or
    // nothing is searched for it (an empty or refused text, a description not read yet).
    struct Started {};
    struct Unsearched {};
    using Report = std::variant<SearchFlow::State, Started, Unsearched>;

    // What a window's session searches: the application's index, on its model's queues.
    struct Services {
        AppModel& model;
        TaskQueue& main;
        TimerQueue& timers;
        // The time limits of the model steps.
        AISearch::ModelLimits limits = {};
        // Where the model steps run: off the main thread, never waited for at quit.
        std::function<bool(Task)> startStep = startDetached;
    };
    // `render`: everything the window shows, in order.
    static std::shared_ptr<SearchSession> make(Services services, SearchFlow::Delays delays, Reading reading,
                                               std::function<void(const Report&)> render);
    SearchSession(Services services, SearchFlow::Delays delays, Reading reading,
                  std::function<void(const Report&)> render);

    // The edits; none searches by itself.
    void setText(std::string text) { asked_.text = std::move(text); }
    void setSort(std::optional<SortDescriptor> sort) { asked_.sort = std::move(sort); }
    void setAI(bool ai) { asked_.ai = ai; }
    void setScope(std::optional<std::string> scope) { asked_.scope = std::move(scope); }
    const Asked& asked() const { return asked_; }
    // The asked text without the spaces and tabs at its ends: a line break is part of it.
    std::string trimmed() const;
    // The asked text with the scope's prefix, and as a search reads it.
    std::string searchedText() const;
    SearchQuery query() const;

    // Searches what is asked, making every earlier search stale, or reports it Unsearched; with
    // `keepChosen` the window chooses again the entries chosen when the answer comes.
    void run(bool keepChosen);
    // Whether what is asked is what the rows on screen answer.
    bool showsAsked() const;
    // Nothing to search: every search under way goes stale and none counts as running.
    void clear();
    // The window no longer shows the rows: no index change searches them again.
    void stopRefreshing();
    bool searching() const { return searching_; }
    // Of the search whose answer the window is rendering.
    bool keepsChosen() const { return keepChosen_; }
    // Of the search whose answer the window is rendering: an index change searched the shown text
    // again, so the rows on screen should keep their places.
    bool refreshesShown() const { return refreshesShown_; }
    const std::optional<SearchPlan>& searchedPlan() const { return searchedPlan_; }
    // Whether `request` searches what the rows on screen answer, in the same way.
    bool shows(const SearchFlow::Request& request) const;
    // The names a re-run held back for the files that mention its words, while the window renders
    // those files: what they join.
    const SearchFlow::Found* heldNames() const { return joining_ ? &*heldNames_ : nullptr; }
    // The hint of a search's answer, with the note on the best guesses after a plan's.
    std::optional<std::string> hint(const SearchFlow::Found& found) const;
    // The rows shown no longer hold files that mention the words.
    void mentionsGone() { mentionsShownFor_.reset(); }
    // The index content changed; `wanted`: the window shows a search worth running again.
    void contentChanged(bool wanted);

    const Description& description() const { return description_; }
    // The plan of `trimmed` when that is the description read, else none.
    const SearchPlan* planFor(const std::string& trimmed) const;
    // Reads the asked text as a description into a plan, then lets the model refine it and judge
    // its files, searching each plan as it comes; false when nothing could read it, with no
    // description read then.
    bool describe();
    // No description read: the steps under way are dropped.
    void forgetDescription();
    // The steps under way are dropped, but the description read stays.
    void dropDescribeSteps();
    // The best guesses belong to an index that is gone.
    void forgetPicks();
    // Whether the asked text differs from the description read, whose progress then goes.
    bool edited();

private:
    // The search of what is asked; none when nothing is to be searched.
    std::optional<SearchFlow::Request> request() const;
    void search(SearchFlow::Request request, bool keepChosen);
    void take(const SearchFlow::State& state);
    void found(const SearchFlow::Found& found);
    void describeStep(const SearchFlow::State& state);
    void refresh();

    std::shared_ptr<SearchFlow> flow_;
    TaskQueue& main_;
    TimerQueue& timers_;
    Reading reading_;
    std::function<void(const Report&)> render_;
    Asked asked_;

    bool searching_ = false;
    bool keepChosen_ = false;
    bool refreshesShown_ = false;
    bool refreshing_ = false;
    bool refreshPending_ = false;
    bool refreshAfterSearch_ = false;
    Timer refreshTimer_;
    Timer rerunTimer_;
    std::optional<SearchPlan> searchedPlan_;
    // What the search under way and the rows shown answer: its text, and whether it was read as a
    // description too.
    struct Searched {
        std::string text;
        bool described = false;
        bool operator==(const Searched&) const = default;
    };
    Searched searched_;
    std::optional<Searched> shown_;
    std::optional<std::string> mentionsShownFor_;
    bool holdMentions_ = false;
    std::optional<SearchFlow::Found> heldNames_;
    bool joining_ = false;
    Timer heldNamesTimer_;

    Description description_;
};

}  // namespace zarvo
