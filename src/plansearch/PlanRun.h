#pragma once
// Running a whole plan: a few name searches merged, files inside folders whose names match, the
// ranking by groups, and, when nothing is found, the same again with the time, then the place, then
// the kind left out, the label saying which were. Runs on the caller's thread and takes the model's
// lock for each stretch that reads the index.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "describe/SearchPlan.h"
#include "plansearch/SearchPipeline.h"

namespace zarvo {

class AppModel;

namespace AISearch {

// Ids best first and the plan's label.
using PlanResult = std::pair<std::vector<int32_t>, std::string>;

// nullopt: isCurrent answered false somewhere; nothing found so far is kept.
std::optional<PlanResult> runCore(const SearchPlan& plan, AppModel& model, const IsCurrent& isCurrent);

}  // namespace AISearch
}  // namespace zarvo
