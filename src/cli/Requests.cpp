#include "cli/Requests.h"

#include <mutex>

#include "index/AppModel.h"
#include "plansearch/SearchPipeline.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "search/SearchQuery.h"

namespace zarvo::CLI {

std::optional<Response> askApp(const Request&) {
    // The application does not serve the command socket yet: the tool always searches the saved
    // index itself.
    return std::nullopt;
}

Response search(const Request& request, AppModel& model) {
    Response response;
    response.error = "search failed";

    // Descriptions are read as name searches until plans can be run.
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

}  // namespace zarvo::CLI
