#include "cli/Requests.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "models/AIModelChoice.h"
#include "models/AISearchError.h"
#include "models/Refinement.h"
#include "plansearch/ContentMatches.h"
#include "plansearch/PlanDispatch.h"
#include "plansearch/RulesPlan.h"
#include "plansearch/SearchPipeline.h"
#include "platform/Expected.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"

namespace zarvo::CLI {

namespace {

constexpr size_t kFallbackBelow = 10;
constexpr size_t kContentMatchesAtMost = 100;

// Files whose text mentions the words join the results, with a hint of their own. `namesAlone`:
// the results are the name search's own, whose ids are the exact name matches unless close matches
// joined them (and gave the hint).
SearchPipeline::Listing withContentMatches(SearchPipeline::Listing listing, const SearchQuery& query, AppModel& model,
                                           bool namesAlone, const StopToken& cancelled) {
    const SearchResult& result = listing.names;
    // Mentioning files join only a few exact matches, and a listing of the first names alone has more.
    if (namesAlone && result.first.size() < listing.total) return listing;
    const std::vector<int32_t>* exact = namesAlone && !result.second ? &result.first : nullptr;
    const auto found =
        ContentMatches::compute(query, result.first, model.reader(), kContentMatchesAtMost, cancelled, exact);
    if (!found) return listing;
    return SearchPipeline::Listing::whole(
        {found->results, ContentMatches::hint(*found, ContentMatches::words(query).words, result.second)});
}

// With "ai" the model refines the rules plan; a plan it cannot give is no plan, and the rules read it.
SearchPlan plan(const Request& request, AppModel& model) {
    if (request.ai) {
        try {
            return AISearch::plan(request.words, model.reader());
        } catch (const AISearchError&) {}
    }
    return AISearch::rulesPlan(request.words, model.reader());
}

// The request's results as ids, at least the first `limit` of them, with how many there are, or why
// the search could not run. These searches never go stale, but they stop once they are not wanted.
Expected<SearchPipeline::Listing> results(const Request& request, AppModel& model, SearchPipeline::Order order,
                                          const StopToken& cancelled) {
    if (request.describe) {
        auto planned = AISearch::run(plan(request, model), model.reader(), cancelled);
        if (!planned) return Failure{"search failed"};
        return SearchPipeline::Listing::whole({std::move(planned->first), std::move(planned->second)});
    }
    const SearchQuery query(request.words, !Settings::d().getBool(SettingsKey::indexSystem));
    if (query.refusal) return Failure{*query.refusal};
    if (query.isEmpty()) return Failure{"nothing to search for"};
    // Counting needs no order, and a limit only the first ids in order; only few names of a text that
    // can be read as a description go on to the description's results. So few names are ranked in
    // full: a ranked search goes on from them, a count searches them again ranked.
    Fresh<SearchPipeline::Listing> names = stale;
    if (order == SearchPipeline::Order::unordered) {
        names = SearchPipeline::searchCount(query, model.reader(), cancelled);
    } else if (request.limit > 0) {
        names = SearchPipeline::searchFirst(
            query, model.reader(), cancelled, request.limit,
            request.exactTotal ? SearchPipeline::Total::exact : SearchPipeline::Total::moreThanShown);
    } else if (auto all = SearchPipeline::search(query, std::nullopt, model.reader(), cancelled)) {
        names = SearchPipeline::Listing::whole(std::move(*all));
    }
    if (!names) return Failure{"search failed"};
    if (names->total >= kFallbackBelow || !SearchPipeline::mayReadAsDescription(request.words, query))
        return withContentMatches(std::move(*names), query, model, true, cancelled);
    // Fewer names than that are every name.
    auto result = order == SearchPipeline::Order::ranked
                      ? SearchPipeline::standardSearch(request.words, query, std::nullopt, std::move(names->names),
                                                       model.reader(), cancelled)
                      : SearchPipeline::standardSearch(request.words, query, std::nullopt, model.reader(), cancelled);
    if (!result) return Failure{"search failed"};
    return withContentMatches(SearchPipeline::Listing::whole(std::move(*result)), query, model, false, cancelled);
}

// The paths (and facts) of the first `listed` ids, made in stretches of the index's lock: a listing
// of every result may hold hundreds of thousands, and the live updates get in between. False when
// the index was replaced meanwhile, and its ids with it.
bool listPaths(const std::vector<int32_t>& ids, size_t listed, bool withFacts, bool holding, AppModel& model,
               Response& response) {
    constexpr size_t pathsPerClockReading = 1024;
    bool replaced = false;
    model.reader().readInStretches([&](const FileIndex& index, GuardedIndex::Since since) {
        if (since.replaced) return replaced = true;
        const auto until = std::chrono::steady_clock::now() + SearchEngine::stretchLength;
        for (size_t i = response.paths.size(); i < listed; ++i) {
            if (!holding && i % pathsPerClockReading == 0 && std::chrono::steady_clock::now() >= until) return false;
            const int32_t id = ids[i];
            response.paths.push_back(index.pathBytes(id));
            if (!withFacts) continue;
            const bool folder = index.isFolder(id);
            const auto at = static_cast<size_t>(id);
            response.facts.push_back({folder, folder ? 0 : index.size[at], index.mtime[at]});
        }
        return true;
    });
    return !replaced;
}

std::optional<std::string> modelNote() {
    std::optional<std::string> note = AIModelChoice::rulesOnlyNote();
    if (note) *note += std::string(" ") + ModelSentence::howToAddAModel;
    return note;
}

}  // namespace

Response search(const Request& request, AppModel& model, const StopToken& cancelled) {
    // An index replaced while the paths are made takes the ids with it: the search runs again, and
    // at last holds the index while it makes them.
    constexpr int attempts = 3;
    const std::optional<std::string> note = request.ai ? modelNote() : std::nullopt;
    for (int attempt = 1;; ++attempt) {
        Response response;
        response.modelNote = note;
        auto found =
            results(request, model,
                    request.countOnly ? SearchPipeline::Order::unordered : SearchPipeline::Order::ranked, cancelled);
        if (cancelled.stopRequested()) {
            response.error = "search given up";
            return response;
        }
        if (!found) {
            response.error = found.error();
            return response;
        }
        const SearchPipeline::Listing& listing = *found;
        const SearchResult& result = listing.names;
        response.hint = result.second;
        response.total = listing.total;
        if (request.countOnly) return response;
        const size_t listed = request.limit == 0 ? result.first.size() : std::min(request.limit, result.first.size());
        response.paths.reserve(listed);
        if (request.withFacts) response.facts.reserve(listed);
        if (listPaths(result.first, listed, request.withFacts, attempt == attempts, model, response)) return response;
    }
}

Response answer(const Request& request, AppModel& model, const StopToken& cancelled) {
    // A saved index is searchable as soon as it is read, a moment after the start.
    const IndexState state = model.keeper().stateAfterLoading(request.ai ? modelAnswerLimit : answerLimit);
    if (state.isScanning() && !state.isSearchable())
        return Response{{}, std::nullopt, "Zarvo is still building its index"};
    if (!state.isSearchable()) return Response{{}, std::nullopt, "Zarvo is still loading its index"};
    Response response = search(request, model, cancelled);
    std::string note;
    if (state.isScanning())
        note = state.catchingUp
                   ? "Live updates are catching up: Zarvo missed some changes and is reading the disk again; "
                     "these come from the index it had before."
                   : "Zarvo is rebuilding its index; these come from the index it had before.";
    if (model.liveUpdatesLimited())
        note += std::string(note.empty() ? "" : " ") +
                "Live updates are limited: Zarvo is out of file watches, so some changes take up to a minute, "
                "or longer with very many folders, to be found.";
    if (!note.empty()) response.indexNote = std::move(note);
    return response;
}

}  // namespace zarvo::CLI
