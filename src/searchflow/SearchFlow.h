#pragma once
// The one search flow of both windows: the name search or a read description's plan on the model's
// search queue, the files that mention the words a moment later, and the model steps that read a
// description, refine it and judge its top files. Each step belongs to a ticket of the flow's token
// and reports what it found as a typed state on the main queue, only while its ticket is still
// current, so a window renders states and never checks staleness itself. A window keeps only what
// it shows differently: how many rows, which texts.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "describe/SearchPlan.h"
#include "index/IndexReader.h"
#include "models/TimeLimit.h"
#include "platform/Clock.h"
#include "platform/DetachedThread.h"
#include "platform/TaskQueue.h"
#include "platform/Timers.h"
#include "plansearch/ContentMatches.h"
#include "plansearch/SortDescriptor.h"
#include "search/SearchQuery.h"
#include "searchflow/Generation.h"

namespace zarvo {

class SearchFlow : public std::enable_shared_from_this<SearchFlow> {
public:
    struct Services {
        IndexReader reader;
        TaskQueue& searchQueue;  // where searches run
        TaskQueue& contentQueue;  // where files that mention the words are looked for
        TaskQueue& main;
        TimerQueue& timers;
        // The time limits of the model steps.
        AISearch::ModelLimits limits = {};
        // Where the model steps run: off the main thread, never waited for at quit.
        std::function<bool(Task)> startStep = startDetached;
    };
    struct Delays {
        // How long the text must rest after a search that reads a description before a model is asked.
        Duration modelPause{};
    };

    struct Request {
        Request(std::string forQuery, SearchQuery read) : text(std::move(forQuery)), query(std::move(read)) {}

        std::string text;  // as the query reads it, a scope prefix and all
        SearchQuery query;
        std::optional<SortDescriptor> sort;
        // A description read into a plan: its run replaces the name search, the picks go first
        // unless the user sorts.
        std::optional<SearchPlan> plan;
        std::vector<int32_t> picks;
        // Read by the fixed rules too: the files it describes go first, and the model steps
        // follow once the text has rested.
        std::optional<std::string> description;
        // A folder: described files and mentioning files outside it are left out.
        std::optional<std::string> scope;
    };

    // The states a window renders.
    struct Found {
        std::vector<int32_t> ids;  // every one, best first
        std::optional<std::string> hint;
        uint64_t indexSerial = 0;  // of the index the ids belong to
        // The words a refined plan added to the description's.
        std::vector<std::string> suggested;
    };
    struct ContentFound {
        ContentMatches::Found found;
        std::vector<std::string> words;
    };
    // A description read into its plan by the fixed rules (or the developer's plan).
    struct PlanRead {
        SearchPlan plan;
    };
    // A model step started, and what it does in words.
    struct Working {
        enum class Step { refining, checking };
        Step step = Step::refining;
        std::string progress;
    };
    // Refinement over: the refined plan, none when no model answered.
    struct Refined {
        std::optional<SearchPlan> plan;
    };
    struct Picked {
        enum class By { model, developer, nobody };
        std::vector<int32_t> picks;
        // The results judged, the picks first.
        std::vector<int32_t> ordered;
        // nobody: the index was replaced meanwhile, and the picks named other files.
        By by = By::model;
    };
    // The model steps ended without judging.
    struct StepsEnded {};
    using State = std::variant<Found, ContentFound, PlanRead, Working, Refined, Picked, StepsEnded>;

    static std::shared_ptr<SearchFlow> make(Services services, Delays delays, std::function<void(const State&)> report);
    SearchFlow(Services services, Delays delays, std::function<void(const State&)> report);

    // Main thread. Starts a search and makes every earlier one stale, their content matches and
    // model steps too.
    void search(Request request);
    // Makes every search under way stale.
    void cancel();

    // Main thread. Reads a description into a plan, then refines it and judges its files, each
    // step reported as it ends; false when no step could start. A new description, or forget(),
    // makes the steps of the earlier one stale; searches do not.
    bool describe(const std::string& description);
    void forget();

    // The ids that lie inside the folder, in order; all of them without a folder.
    static std::vector<int32_t> within(const std::optional<std::string>& folder, const std::vector<int32_t>& ids,
                                       IndexReader reader);

private:
    enum class Of { searches, descriptions };
    // Hands a step back to the main queue, where it runs only while its ticket holds.
    struct Back;
    Back back(Generation::Ticket ticket, Of of);
    bool holds(Generation::Ticket ticket, Of of) const;
    // Reports the state; whether the ticket still holds once the window has taken it, as the
    // window may have started another search or description meanwhile.
    bool report(Generation::Ticket ticket, Of of, const State& state);
    void findContent(Generation::Ticket ticket, const Request& request, std::vector<int32_t> shown);
    void contentFound(const std::optional<std::string>& scope, ContentMatches::Found found,
                      std::vector<std::string> words);
    void armModelSteps(Generation::Ticket ticket, std::string description, SearchPlan rules,
                       std::optional<std::string> scope, std::vector<int32_t> standard, uint64_t indexSerial);
    void refineResults(Generation::Ticket ticket, std::string description, SearchPlan rules,
                       std::optional<std::string> scope, std::vector<int32_t> standard, uint64_t indexSerial);
    void runRefined(Generation::Ticket ticket, std::string description, SearchPlan plan,
                    std::optional<std::string> scope, std::vector<int32_t> standard, uint64_t indexSerial);
    void describedPlanRead(Generation::Ticket ticket, std::string description, SearchPlan plan, bool refine);
    void checkDescription(Generation::Ticket ticket, const std::string& description, const SearchPlan& plan);
    // Judges the results (the plan's own to the end when none are given) and reports the picks.
    void judge(Generation::Ticket ticket, Of of, std::string description, SearchPlan plan,
               std::optional<std::vector<int32_t>> results);
    void picked(uint64_t indexSerial, Picked picked);

    Services services_;
    Delays delays_;
    std::function<void(const State&)> report_;
    Generation searches_;
    Generation descriptions_;
    Timer contentPending_;
    Timer modelPending_;
};

}  // namespace zarvo
