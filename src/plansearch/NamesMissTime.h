#pragma once
// When files named with the plan's own words exist but none falls in its time, the named files of
// other dates are shown first, then the files of the period, and the label says so. Any other run's
// result passes through unchanged. Runs on the caller's thread.

#include <cstdint>
#include <string>
#include <vector>

#include "describe/SearchPlan.h"
#include "index/IndexReader.h"
#include "plansearch/PlanRun.h"
#include "platform/StopToken.h"

namespace zarvo {

namespace AISearch {

// ids, label: the run's result. Never empty-handed: a stale inner run only keeps the input.
PlanResult byTimeWhenNamesMiss(const SearchPlan& plan, std::vector<int32_t> ids, const std::string& label,
                               IndexReader reader, const StopToken& cancelled);

}  // namespace AISearch
}  // namespace zarvo
