#pragma once
// What a window keeps of its searches, beside the flow that runs them: which search is under way,
// when an index change searches the shown text again, what stays on screen while it does, and the
// description read in AI mode with its plan, progress and best guesses. Both windows own one and
// differ only in what they show of it. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "describe/SearchPlan.h"
#include "platform/Clock.h"
#include "platform/Timers.h"
#include "search/SearchQuery.h"
#include "searchflow/SearchFlow.h"

namespace zarvo {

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
    // What a window shows in place of results for a text that asks for more than a search may
    // hold: the reason as a sentence. Nothing for a text that may be searched.
    static std::optional<std::string> refusalText(const SearchQuery& query);

    // `render`: every state the window shows, in order. `rerun`: searches the shown text again,
    // as after an index change.
    static std::shared_ptr<SearchSession> make(SearchFlow::Services services, SearchFlow::Delays delays,
                                               std::function<void(const SearchFlow::State&)> render,
                                               std::function<void()> rerun);
    SearchSession(SearchFlow::Services services, SearchFlow::Delays delays,
                  std::function<void(const SearchFlow::State&)> render, std::function<void()> rerun);

    // Starts a search, making every earlier one stale; with `keepChosen` the window chooses again
    // the entries chosen when the answer comes.
    void search(SearchFlow::Request request, bool keepChosen);
    // Nothing to search: every search under way goes stale and none counts as running.
    void clear();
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
    // Reads the description into a plan, then lets the model refine it and judge its files; false
    // when nothing could read it, with no description read then.
    bool describe(const std::string& trimmed);
    // No description read: the steps under way are dropped.
    void forgetDescription();
    // The steps under way are dropped, but the description read stays.
    void dropDescribeSteps();
    // The best guesses belong to an index that is gone.
    void forgetPicks();
    // The field now holds `trimmed`; whether that differs from the description read, whose
    // progress then goes.
    bool edited(const std::string& trimmed);

private:
    void take(const SearchFlow::State& state);
    void found(const SearchFlow::Found& found);
    void describeStep(const SearchFlow::State& state);
    void refresh();

    std::shared_ptr<SearchFlow> flow_;
    TaskQueue& main_;
    TimerQueue& timers_;
    std::function<void(const SearchFlow::State&)> render_;
    std::function<void()> rerun_;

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
    std::string typed_;  // the field's text, trimmed, as last edited or described
};

}  // namespace zarvo
