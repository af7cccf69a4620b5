#pragma once
// Steps that several developer modes take the same way: loading the saved index, the searches they
// run, and reading paths and names of results.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "describe/SearchPlan.h"
#include "plansearch/PlanRun.h"
#include "plansearch/SearchPipeline.h"

namespace zarvo {
class AppModel;
}

namespace zarvo::DevModes {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start);
// The moment of a search, as the description reader takes it.
double secondsSince1970();

// Loads the saved index into the model; when there is none, says "no saved index" and answers false.
[[nodiscard]] bool loadSavedIndex(AppModel& model);

// Whether typed queries leave out system and application files: the opposite of "indexSystem".
bool excludeNoisy();

// The name-search pipeline on a typed query.
Fresh<SearchResult> nameSearch(std::string_view text, AppModel& model);

// The search pipeline on the text as typed, read as a description too when few names match.
Fresh<SearchResult> standardSearch(std::string_view text, AppModel& model);

// The description's rules plan, refined when the model answers; the model is waited for through
// the blocking bridge.
SearchPlan refinedPlan(const std::string& description, AppModel& model);

// The plan run as plan search runs every plan.
Fresh<AISearch::PlanResult> planSearch(const SearchPlan& plan, AppModel& model);

// Full paths and names (invalid UTF-8 repaired) of the first `max` ids, read under the model's lock.
std::vector<std::string> pathsOf(const std::vector<int32_t>& ids, size_t max, AppModel& model);
std::vector<std::string> namesOf(const std::vector<int32_t>& ids, size_t max, AppModel& model);

std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace zarvo::DevModes
