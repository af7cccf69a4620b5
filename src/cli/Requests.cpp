#include "cli/Requests.h"

#include <mutex>

#include "index/AppModel.h"
#include "plansearch/SearchPipeline.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "search/SearchQuery.h"

namespace zarvo::CLI {

Response search(const Request& request, AppModel& model) {
    Response response;
    response.error = "search failed";

    // Descriptions are read as name searches until plans can be run; with no model to plan them,
    // "ai" asks for nothing more.
    const SearchQuery query(request.words, !Settings::d().getBool(SettingsKey::indexSystem));
    if (query.isEmpty()) {
        response.error = "nothing to search for";
        return response;
    }
    const auto result = SearchPipeline::search(query, std::nullopt, model, [] { return true; });
    if (!result) return response;

    response.paths.reserve(result->first.size());
    {
        std::lock_guard<std::mutex> guard(model.lock);
        for (const int32_t id : result->first) response.paths.push_back(model.index.pathBytes(id));
    }
    response.hint = result->second;
    response.error.reset();
    return response;
}

Response answer(const Request& request, AppModel& model) {
    if (!model.state().isReady()) return Response{{}, std::nullopt, "Zarvo is still building its index"};
    return search(request, model);
}

}  // namespace zarvo::CLI
