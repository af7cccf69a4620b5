/*
 * Takes a developer mode through a search: load the saved index, run a text or a plan against the
 * model's reader, then turn the ids found into paths or names. Loading comes first, and a mode
 * should end when it answers false. Each search gets a fresh StopToken that nobody here triggers,
 * so it runs to its end.
 */
#include "cli/DevModeSteps.h"

#include <algorithm>
#include <mutex>

#include "cli/ReportFormat.h"
#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "models/Refinement.h"
#include "plansearch/PlanDispatch.h"
#include "plansearch/RulesPlan.h"
#include "platform/BlockingBridge.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/Text.h"
#include "search/SearchQuery.h"

namespace zarvo::DevModes {

// Measured on the steady clock, so a change of the system time does not distort it.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double secondsSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool loadSavedIndex(AppModel& model) {
    if (model.keeper().loadForTesting()) return true;
    Report::printLine("no saved index");
    return false;
}

bool excludeNoisy() { return !Settings::d().getBool(SettingsKey::indexSystem); }

Fresh<SearchResult> nameSearch(std::string_view text, AppModel& model) {
    const SearchQuery query(text, excludeNoisy());
    return SearchPipeline::search(query, std::nullopt, model.reader(), StopToken{});
}

Fresh<SearchResult> standardSearch(std::string_view text, AppModel& model) {
    const SearchQuery query(text, excludeNoisy());
    return SearchPipeline::standardSearch(text, query, std::nullopt, model.reader(), StopToken{});
}

SearchPlan refinedPlan(const std::string& description, AppModel& model) {
    SearchPlan rules = AISearch::rulesPlan(description, model.reader(), secondsSince1970());
    // The lambda borrows `rules`, so the plan may be moved away only after await_ has returned.
    // When refining gives nothing, the rules plan is the answer.
    std::optional<SearchPlan> refined = await_([&rules, &description] { return AISearch::refine(rules, description); });
    return refined ? std::move(*refined) : std::move(rules);
}

Fresh<AISearch::PlanResult> planSearch(const SearchPlan& plan, AppModel& model) {
    return AISearch::run(plan, model.reader(), StopToken{});
}

std::vector<std::string> pathsOf(const std::vector<int32_t>& ids, size_t max, AppModel& model) {
    // One read covers the whole loop, so all paths come from the same state of the index. A `max`
    // beyond the list is harmless: 3 asked of 2 ids gives 2.
    return model.read([&](const FileIndex& index) {
        std::vector<std::string> paths;
        for (size_t i = 0; i < std::min(max, ids.size()); ++i) paths.push_back(index.path(ids[i]));
        return paths;
    });
}

std::vector<std::string> namesOf(const std::vector<int32_t>& ids, size_t max, AppModel& model) {
    return model.read([&](const FileIndex& index) {
        std::vector<std::string> names;
        for (size_t i = 0; i < std::min(max, ids.size()); ++i) names.push_back(repairedUtf8(index.name(ids[i])));
        return names;
    });
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Goes before every part but the first: "a" and "b" with " | " give "a | b", and no parts
        // give an empty text.
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace zarvo::DevModes
