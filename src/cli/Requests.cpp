#include "cli/Requests.h"

#include <mutex>
#include <variant>

#include "index/AppModel.h"
#include "plansearch/SearchPipeline.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "search/SearchQuery.h"

namespace zarvo::CLI {

namespace {

// The request's results as ids, or why the search could not run.
std::variant<SearchResult, std::string> results(const Request& request, AppModel& model,
                                                SearchPipeline::Order order) {
    // Descriptions are read as name searches until plans can be run; with no model to plan them,
    // "ai" asks for nothing more.
    const SearchQuery query(request.words, !Settings::d().getBool(SettingsKey::indexSystem));
    if (query.isEmpty()) return std::string("nothing to search for");
    auto result = SearchPipeline::search(query, std::nullopt, model, [] { return true; }, order);
    if (!result) return std::string("search failed");
    return std::move(*result);
}

}  // namespace

Response search(const Request& request, AppModel& model) {
    Response response;
    auto found = results(request, model, SearchPipeline::Order::ranked);
    if (const auto* error = std::get_if<std::string>(&found)) {
        response.error = *error;
        return response;
    }
    const SearchResult& result = std::get<SearchResult>(found);
    response.paths.reserve(result.first.size());
    {
        std::lock_guard<std::mutex> guard(model.lock);
        for (const int32_t id : result.first) response.paths.push_back(model.index.pathBytes(id));
    }
    response.hint = result.second;
    return response;
}

Tally count(const Request& request, AppModel& model) {
    Tally tally;
    auto found = results(request, model, SearchPipeline::Order::unordered);
    if (const auto* error = std::get_if<std::string>(&found)) {
        tally.error = *error;
        return tally;
    }
    tally.results = std::get<SearchResult>(found).first.size();
    tally.hint = std::get<SearchResult>(found).second;
    return tally;
}

Response answer(const Request& request, AppModel& model) {
    if (!model.state().isReady()) return Response{{}, std::nullopt, "Zarvo is still building its index"};
    return search(request, model);
}

}  // namespace zarvo::CLI
