/*
 * Chooses which searches a request goes through and joins their results. A plan goes either to the
 * folder run or to the core run followed by the time fallback. Typed text goes to the name search
 * first; if that finds too little, the text is turned into a plan, run the same way, and its new
 * ids are added after the names. A stale step makes the whole answer stale, so a half-built list
 * is not returned.
 */
#include "plansearch/PlanDispatch.h"

#include <unordered_set>
#include <utility>

#include "plansearch/Holdings.h"
#include "plansearch/NamesMissTime.h"
#include "plansearch/RulesPlan.h"
#include "platform/TextNormalise.h"
#include "search/SearchQuery.h"

namespace zarvo {

namespace {

constexpr size_t kEnoughNames = 10;

}  // namespace

Fresh<AISearch::PlanResult> AISearch::run(const SearchPlan& plan, IndexReader reader, const StopToken& cancelled) {
    // runHolding applies the time fallback itself, before it groups files into folders, so its
    // result must not go through it again.
    if (plan.holds.value_or(false)) return runHolding(plan, reader, cancelled);
    const auto core = runCore(plan, reader, cancelled);
    if (!core) return stale;
    return byTimeWhenNamesMiss(plan, std::move(core->first), core->second, reader, cancelled);
}

bool SearchPipeline::mayReadAsDescription(std::string_view text, const SearchQuery& query) {
    const auto plainWords = query.plainWords();
    return (plainWords && plainWords->size() >= 2) || isUnspaced(text);
}

Fresh<SearchResult> SearchPipeline::standardSearch(std::string_view text, const SearchQuery& query,
                                                   const std::optional<SortDescriptor>& sort, IndexReader reader,
                                                   const StopToken& cancelled) {
    auto names = search(query, sort, reader, cancelled);
    if (!names) return stale;
    return standardSearch(text, query, sort, std::move(*names), reader, cancelled);
}

Fresh<SearchResult> SearchPipeline::standardSearch(std::string_view text, const SearchQuery& query,
                                                   const std::optional<SortDescriptor>& sort, SearchResult names,
                                                   IndexReader reader, const StopToken& cancelled) {
    // A chosen sort also ends it here, because description results added at the end would break
    // that order.
    if (sort || names.first.size() >= kEnoughNames || !mayReadAsDescription(text, query)) return names;

    const SearchPlan plan = AISearch::rulesPlan(text, reader);
    // rulesPlan is not given the stop token, so a stop requested while it worked is noticed here,
    // before the longer run starts.
    if (cancelled.stopRequested()) return stale;
    const auto planned = AISearch::run(plan, reader, cancelled);
    if (!planned) return stale;

    const std::unordered_set<int32_t> found(names.first.begin(), names.first.end());
    std::vector<int32_t> ids = names.first;
    // Names {4, 9} and plan results {9, 2, 4, 7} give {4, 9, 2, 7}: the name matches keep their
    // places. If nothing new comes, names goes back with its own hint.
    for (const int32_t id : planned->first) {
        if (!found.count(id)) ids.push_back(id);
    }
    if (ids.size() == names.first.size()) return names;
    const std::string lead = names.first.empty() ? "No exact name match \u00B7 Read as a description:"
                                                 : "Few exact name matches \u00B7 Description matches follow:";
    return SearchResult{std::move(ids), lead + " " + planned->second};
}

}  // namespace zarvo
