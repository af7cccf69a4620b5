/*
 * Carries a search through its steps: names or a plan on the search queue, then content matches
 * and, for a description, refinement and judging by the model. Work on the search queue and in
 * model steps returns through a Back, which runs the next step on the main queue if the flow still
 * exists and the ticket is current. Searches and descriptions given on their own have separate
 * generations, so starting one does not make the other stale. The report callback may itself start
 * or cancel a search, so a chain asks for its ticket again after reporting and before going on.
 */
#include "searchflow/SearchFlow.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "index/IndexReader.h"
#include "models/AIPrompt.h"
#include "models/BestGuesses.h"
#include "models/Refinement.h"
#include "plansearch/PlanDispatch.h"
#include "plansearch/RulesPlan.h"
#include "plansearch/SearchPipeline.h"
#include "platform/DeveloperSwitches.h"
#include "search/SearchEngine.h"
#include "searchflow/ModelStepTexts.h"

namespace zarvo {

namespace {

constexpr size_t contentLimit = 100;

// `first`, then the ids of `rest` that are not among them, in their order.
std::vector<int32_t> putFirst(std::vector<int32_t> first, const std::vector<int32_t>& rest) {
    // Holds the ids of first as passed in, before the loop appends to it. With first {7, 3} and
    // rest {1, 3, 5} the result is {7, 3, 1, 5}.
    const std::unordered_set<int32_t> taken(first.begin(), first.end());
    for (const int32_t id : rest)
        if (!taken.count(id)) first.push_back(id);
    return first;
}

// The plan's results to the end, as its search shows them, unless the step went stale.
Fresh<std::vector<int32_t>> planResults(const SearchPlan& plan, IndexReader reader, const StopToken& cancelled) {
    // An empty Fresh means that the step went stale, which callers must keep apart from a plan
    // that ran and found nothing.
    Fresh<AISearch::PlanResult> found = AISearch::run(plan, reader, cancelled);
    if (!found) return stale;
    return std::move(found->first);
}

// TOVRICK_FAKE_PICKS: a sign and digits, else nothing. A negative count gives no pick, a count past
// the range every result.
std::optional<size_t> fakePickCount() {
    const auto& value = DeveloperSwitches::current().fakePicks;
    if (!value) return std::nullopt;
    std::string_view text(*value);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // From here on the text is digits alone, so the conversion below can fail only by overflow.
    // "+3" gives 3, "-5" gives 0 and "3x" gives nothing.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    if (negative) return 0;
    size_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc() ? count : SIZE_MAX;
}

// A set plan also rules out refinement and judging, even when its text does not parse and
// describe() falls back to the rules.
std::optional<std::string> fixedPlan() { return DeveloperSwitches::current().aiPlan; }

}  // namespace

// What background work holds in place of the flow: a weak pointer, so that pending work does not
// keep a closed flow alive. The queue is a plain pointer and must outlive all such work.
struct SearchFlow::Back {
    std::weak_ptr<SearchFlow> flow;
    TaskQueue* main;
    Generation::Ticket ticket;
    Of of;

    // Any thread.
    void operator()(std::function<void(SearchFlow&)> step) const {
        // The members are copied into the task, since this Back may be gone when it runs. The
        // ticket is tested on the main queue just before the step, because it can go stale while
        // the task waits.
        main->async([flow = flow, ticket = ticket, of = of, step = std::move(step)] {
            // The strong pointer also keeps the flow alive until the step has returned.
            const std::shared_ptr<SearchFlow> alive = flow.lock();
            if (alive && alive->holds(ticket, of)) step(*alive);
        });
    }
};

std::shared_ptr<SearchFlow> SearchFlow::make(Services services, Delays delays,
                                             std::function<void(const State&)> report) {
    // The flow must be owned by a shared pointer: weak_from_this() would otherwise give an empty
    // pointer, and every step would be dropped on its return.
    return std::make_shared<SearchFlow>(std::move(services), delays, std::move(report));
}

SearchFlow::SearchFlow(Services services, Delays delays, std::function<void(const State&)> report)
    : services_(std::move(services)), delays_(delays), report_(std::move(report)) {}

SearchFlow::Back SearchFlow::back(Generation::Ticket ticket, Of of) {
    return Back{weak_from_this(), &services_.main, ticket, of};
}

bool SearchFlow::holds(Generation::Ticket ticket, Of of) const {
    return (of == Of::searches ? searches_ : descriptions_).current(ticket);
}

// The answer tells whether the ticket survived the callback, which may have begun another search.
// A caller that has more to do must stop on false.
bool SearchFlow::report(Generation::Ticket ticket, Of of, const State& state) {
    report_(state);
    return holds(ticket, of);
}

// Taking a ticket and discarding it makes the running search stale without starting another.
// Descriptions go by their own counter and carry on.
void SearchFlow::cancel() {
    (void)searches_.next();
    contentPending_.cancel();
    modelPending_.cancel();
}

void SearchFlow::search(Request request) {
    const Generation::Ticket ticket = searches_.next();
    // The new ticket already makes the old steps stale; cancelling also keeps those still waiting
    // from starting for nothing.
    contentPending_.cancel();
    modelPending_.cancel();
    const StopToken cancelled = searches_.test(ticket);
    // The task captures copies and a Back but not the flow itself, which may be destroyed while
    // the task is queued or running.
    services_.searchQueue.async(
        [reader = services_.reader, back = back(ticket, Of::searches), ticket, cancelled,
         request = std::move(request)]() mutable {
            // Read first: ids found after a replacement then carry the old serial, and actions refuse
            // them rather than act on the wrong files.
            Found found;
            found.indexSerial = reader.serial();
            std::optional<SearchPlan> rules;
            if (request.plan) {
                Fresh<AISearch::PlanResult> run = AISearch::run(*request.plan, reader, cancelled);
                if (!run) return;
                found.ids = std::move(run->first);
                if (!run->second.empty()) found.hint = std::move(run->second);
                // A sort asked for by key replaces the plan's own order. Any sort request also
                // keeps the earlier picks from being put in front, as that would break the order
                // asked for.
                if (request.sort && request.sort->key) {
                    found.ids = reader.read([&](const FileIndex& index) {
                        return SearchEngine::sort(found.ids, *request.sort->key, request.sort->ascending, index);
                    });
                }
                if (!request.sort && !request.picks.empty()) found.ids = putFirst(request.picks, found.ids);
            } else {
                Fresh<SearchResult> names =
                    SearchPipeline::standardSearch(request.text, request.query, request.sort, reader, cancelled);
                if (!names) return;
                found.ids = std::move(names->first);
                found.hint = std::move(names->second);
                if (request.description) {
                    // The description is first read by rules alone, so its results can be shown
                    // with the names before any model runs. The same plan goes on to the model
                    // steps.
                    rules = AISearch::rulesPlan(*request.description, reader);
                    // A stale plan run leaves the names alone; the names are stale too then.
                    if (const Fresh<AISearch::PlanResult> run = AISearch::run(*rules, reader, cancelled))
                        found.ids = putFirst(within(request.scope, run->first, reader), found.ids);
                }
            }
            back([ticket, found = std::move(found), rules = std::move(rules),
                  request = std::move(request)](SearchFlow& flow) mutable {
                // Copied before found is moved into the report. The model steps then get a copy of
                // their own, and findContent, the last user, takes the list by move.
                std::vector<int32_t> ids = found.ids;
                const uint64_t serial = found.indexSerial;
                if (!flow.report(ticket, Of::searches, std::move(found))) return;
                if (rules && request.description)
                    flow.armModelSteps(ticket, *request.description, std::move(*rules), request.scope, ids, serial);
                // Content matches join a plain name search in its ranked order only.
                if (!request.plan && !request.sort) flow.findContent(ticket, request, std::move(ids));
            });
        });
}

void SearchFlow::findContent(Generation::Ticket ticket, const Request& request, std::vector<int32_t> shown) {
    ContentMatches::Words words = ContentMatches::words(request.query);
    // A query without words to look for starts no content search and reports nothing.
    if (words.words.empty()) return;
    std::weak_ptr<SearchFlow> self = weak_from_this();
    // The handle is kept so that the next search or cancel() can call the work off. The callback
    // holds the flow weakly, as a Back does.
    contentPending_ = ContentMatches::find(
        request.query, std::move(shown), services_.reader, services_.contentQueue, contentLimit, searches_.test(ticket),
        [self, scope = request.scope, words = std::move(words.words)](ContentMatches::Found found) {
            if (const std::shared_ptr<SearchFlow> flow = self.lock())
                flow->contentFound(scope, std::move(found), words);
        },
        ContentMatches::Scheduling{services_.timers, services_.main});
}

void SearchFlow::contentFound(const std::optional<std::string>& scope, ContentMatches::Found found,
                              std::vector<std::string> words) {
    if (scope) {
        const std::vector<int32_t> inScope = within(scope, found.extra, services_.reader);
        // Files that mention the words but lie outside the folder add nothing.
        if (inScope.empty()) return;
        // Only ids in extra are subject to the folder; the other results stay. With results {4, 9,
        // 12}, extra {9, 12} and only 9 inside, results become {4, 9}, extra {9} and added 1.
        const std::unordered_set<int32_t> kept(inScope.begin(), inScope.end());
        const std::unordered_set<int32_t> mentioning(found.extra.begin(), found.extra.end());
        std::erase_if(found.results, [&](int32_t id) { return mentioning.count(id) && !kept.count(id); });
        std::erase_if(found.extra, [&](int32_t id) { return !kept.count(id); });
        found.added = kept.size();
        found.period.reset();
    }
    report_(ContentFound{std::move(found), std::move(words)});
}

void SearchFlow::armModelSteps(Generation::Ticket ticket, std::string description, SearchPlan rules,
                               std::optional<std::string> scope, std::vector<int32_t> standard, uint64_t serial) {
    std::weak_ptr<SearchFlow> self = weak_from_this();
    // The pause comes before any model work, so a search that is replaced within it costs the
    // model nothing.
    modelPending_ =
        services_.timers.once(services_.main, delays_.modelPause,
                              [self, ticket, serial, description = std::move(description), rules = std::move(rules),
                               scope = std::move(scope), standard = std::move(standard)]() mutable {
                                  const std::shared_ptr<SearchFlow> flow = self.lock();
                                  // The ticket is tested here too, so that the step does not rest
                                  // on the timer's cancellation alone.
                                  if (flow && flow->searches_.current(ticket))
                                      flow->refineResults(ticket, std::move(description), std::move(rules),
                                                          std::move(scope), std::move(standard), serial);
                              });
}

void SearchFlow::refineResults(Generation::Ticket ticket, std::string description, SearchPlan rules,
                               std::optional<std::string> scope, std::vector<int32_t> standard, uint64_t serial) {
    // With nothing to refine, the rules plan and the list already shown go straight to judging.
    if (!AISearch::willRefine(rules)) {
        judge(ticket, Of::searches, std::move(description), std::move(rules), std::move(standard));
        return;
    }
    if (!report(ticket, Of::searches, Working{Working::Step::refining, ModelStepTexts::refining()})) return;
    // The step owns what the search handed over: the results may be every id of the index.
    const bool started = services_.startStep([back = back(ticket, Of::searches), ticket, serial,
                                              description = std::move(description), rules = std::move(rules),
                                              scope = std::move(scope), standard = std::move(standard),
                                              limits = services_.limits]() mutable {
        // Runs away from the main thread on moved copies. If the search has been replaced by the
        // time it ends, back() drops the outcome.
        std::optional<SearchPlan> refined = AISearch::refine(rules, description, limits);
        back([ticket, serial, description = std::move(description), rules = std::move(rules), scope = std::move(scope),
              standard = std::move(standard), refined = std::move(refined)](SearchFlow& flow) mutable {
            // A failed refinement is not the end: the empty Refined reports it, and judging goes
            // on with the rules plan and the standard results.
            if (!refined) {
                if (flow.report(ticket, Of::searches, Refined{}))
                    flow.judge(ticket, Of::searches, std::move(description), std::move(rules), std::move(standard));
                return;
            }
            flow.runRefined(ticket, std::move(description), std::move(*refined), std::move(scope), std::move(standard),
                            serial);
        });
    });
    // When no step can start, the chain ends here, and the window must still hear that nothing
    // more will come.
    if (!started) report_(StepsEnded{});
}

void SearchFlow::runRefined(Generation::Ticket ticket, std::string description, SearchPlan plan,
                            std::optional<std::string> scope, std::vector<int32_t> standard, uint64_t serial) {
    if (!report(ticket, Of::searches, Refined{plan})) return;
    services_.searchQueue.async([reader = services_.reader, back = back(ticket, Of::searches), ticket,
                                 cancelled = searches_.test(ticket), serial, description = std::move(description),
                                 plan = std::move(plan), scope = std::move(scope),
                                 standard = std::move(standard)]() mutable {
        const Fresh<AISearch::PlanResult> run = AISearch::run(plan, reader, cancelled);
        if (!run) return;
        // Refined matches come first and the standard list follows, so nothing shown before is
        // lost. The two may be joined only if they come from the same index, which is why the
        // serial is compared after the run, covering a replacement during it.
        Found found{putFirst(within(scope, run->first, reader), standard), std::nullopt, serial,
                    AISearch::suggestedWords(plan)};
        // Ids of an index replaced since the search name other files now.
        if (reader.serial() != serial) return;
        back([ticket, found = std::move(found), description = std::move(description),
              plan = std::move(plan)](SearchFlow& flow) mutable {
            // Copied before the report takes found away, as judging needs the list that is now
            // shown.
            std::vector<int32_t> list = found.ids;
            if (flow.report(ticket, Of::searches, std::move(found)))
                flow.judge(ticket, Of::searches, std::move(description), std::move(plan), std::move(list));
        });
    });
}

bool SearchFlow::describe(const std::string& description) {
    // Taken before the step starts, so an earlier description goes stale even if this one cannot
    // start and false is returned.
    const Generation::Ticket ticket = descriptions_.next();
    return services_.startStep(
        [reader = services_.reader, back = back(ticket, Of::descriptions), ticket, description, fixed = fixedPlan()] {
            std::optional<SearchPlan> plan;
            bool refine = false;
            // A fixed plan that parses is taken as it is. One that does not leaves plan empty, so
            // the rules fill it, still without refinement.
            if (fixed) plan = AIPrompt::parsePlan(*fixed);
            if (!plan) {
                plan = AISearch::rulesPlan(description, reader);
                refine = !fixed && AISearch::willRefine(*plan);
            }
            back([ticket, description, plan = std::move(*plan), refine](SearchFlow& flow) mutable {
                flow.describedPlanRead(ticket, description, std::move(plan), refine);
            });
        });
}

// The ticket is discarded; taking it is enough to have steps of the running description dropped on
// their return.
void SearchFlow::forget() { (void)descriptions_.next(); }

void SearchFlow::describedPlanRead(Generation::Ticket ticket, std::string description, SearchPlan plan, bool refine) {
    // The plan is reported before it is refined, so it can be shown while the model works.
    if (!report(ticket, Of::descriptions, PlanRead{plan})) return;
    if (!refine) {
        checkDescription(ticket, description, plan);
        return;
    }
    if (!report(ticket, Of::descriptions, Working{Working::Step::refining, ModelStepTexts::refining()})) return;
    // Keeps its own copy of the plan, since the original is moved into the step below. It serves
    // both the step's return and a step that could not start.
    auto finish = [ticket, description, rules = plan](SearchFlow& flow, std::optional<SearchPlan> refined) {
        if (flow.report(ticket, Of::descriptions, Refined{refined}))
            flow.checkDescription(ticket, description, refined ? *refined : rules);
    };
    const bool started = services_.startStep([back = back(ticket, Of::descriptions), finish, description,
                                              rules = std::move(plan), limits = services_.limits] {
        std::optional<SearchPlan> refined = AISearch::refine(rules, description, limits);
        back([finish, refined = std::move(refined)](SearchFlow& flow) mutable { finish(flow, std::move(refined)); });
    });
    // A step that cannot start counts as a failed refinement, so the check still goes on with the
    // rules plan.
    if (!started) finish(*this, std::nullopt);
}

void SearchFlow::checkDescription(Generation::Ticket ticket, const std::string& description, const SearchPlan& plan) {
    // A count set by the developer switch comes before everything else here, even a fixed plan,
    // and stands in for the model's choice.
    if (const std::optional<size_t> count = fakePickCount()) {
        const bool started = services_.startStep([reader = services_.reader, back = back(ticket, Of::descriptions),
                                                  cancelled = descriptions_.test(ticket), plan, count = *count] {
            // Read before the plan runs, so that an index replaced during the run shows up as a
            // different serial in picked().
            const uint64_t serial = reader.serial();
            Fresh<std::vector<int32_t>> run = planResults(plan, reader, cancelled);
            if (!run) return;
            std::vector<int32_t> ranked = std::move(*run);
            // The count is cut to the number of results, so SIZE_MAX picks all of them and 0 none.
            // The picks are copied out before ranked is moved away.
            std::vector<int32_t> picks(ranked.begin(), ranked.begin() + std::ptrdiff_t(std::min(count, ranked.size())));
            back([serial, picks = std::move(picks), ranked = std::move(ranked)](SearchFlow& flow) mutable {
                flow.picked(serial, Picked{std::move(picks), std::move(ranked), Picked::By::developer});
            });
        });
        if (!started) report_(Picked{{}, {}, Picked::By::developer});
        return;
    }
    // The developer's plan is shown as it stands: no model judges its files.
    if (fixedPlan()) {
        report_(StepsEnded{});
        return;
    }
    // No list exists yet on this path, so the judging step runs the plan itself.
    judge(ticket, Of::descriptions, description, plan, std::nullopt);
}

void SearchFlow::judge(Generation::Ticket ticket, Of of, std::string description, SearchPlan plan,
                       std::optional<std::vector<int32_t>> results) {
    // An empty list leaves nothing to judge. A missing list is a different case: it means that the
    // plan has yet to be run.
    if (!AISearch::canCheck() || (results && results->empty())) {
        report_(StepsEnded{});
        return;
    }
    if (!report(ticket, of, Working{Working::Step::checking, ModelStepTexts::checking})) return;
    // The stop token must come from the generation that issued the ticket, since the two count
    // separately.
    const StopToken cancelled = (of == Of::searches ? searches_ : descriptions_).test(ticket);
    const bool started = services_.startStep(
        [reader = services_.reader, back = back(ticket, of), cancelled, description = std::move(description),
         plan = std::move(plan), results = std::move(results), limits = services_.limits] {
            const uint64_t serial = reader.serial();
            const Fresh<std::vector<int32_t>> ranked = results ? *results : planResults(plan, reader, cancelled);
            if (!ranked) return;
            std::vector<int32_t> picks = AISearch::bestGuesses(description, plan, *ranked, reader, cancelled, limits);
            // The picks lead and the other results keep their order behind them, so judging
            // rearranges the list without dropping any result.
            std::vector<int32_t> ordered = putFirst(picks, *ranked);
            back([serial, picks = std::move(picks), ordered = std::move(ordered)](SearchFlow& flow) mutable {
                flow.picked(serial, Picked{std::move(picks), std::move(ordered), Picked::By::model});
            });
        });
    if (!started) report_(StepsEnded{});
}

void SearchFlow::picked(uint64_t serial, Picked picks) {
    // Ids of an index replaced meanwhile name other files now.
    if (serial != services_.reader.serial()) {
        picks.picks.clear();
        picks.by = Picked::By::nobody;
    }
    // This is the last step of its chain, so nothing depends on whether the ticket outlives the
    // report.
    report_(std::move(picks));
}

std::vector<int32_t> SearchFlow::within(const std::optional<std::string>& folder, const std::vector<int32_t>& ids,
                                        IndexReader reader) {
    if (!folder) return ids;
    // The closing slash keeps "/home/a" from taking in "/home/ab/x". It also leaves out the
    // folder's own entry, whose path ends without the slash.
    const std::string inside = folder->empty() || folder->back() != '/' ? *folder + "/" : *folder;
    // All ids are tested in one read of the index. Those it no longer holds are dropped before
    // their path is asked for, and the rest keep their order.
    return reader.read([&](const FileIndex& index) {
        std::vector<int32_t> kept;
        for (const int32_t id : ids)
            if (index.hasEntry(id) && index.path(id).starts_with(inside)) kept.push_back(id);
        return kept;
    });
}

}  // namespace zarvo
