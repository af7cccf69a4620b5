#pragma once
// Running a whole plan: a few name searches merged, files inside folders whose names match, the
// ranking by groups, and, when nothing is found, the same again with the time, then the place, then
// the kind left out, the label saying which were. Runs on the caller's thread and takes the model's
// lock for each stretch that reads the index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "describe/SearchPlan.h"
#include "index/IndexReader.h"
#include "plansearch/Fresh.h"
#include "plansearch/SearchPipeline.h"
#include "platform/StopToken.h"

namespace zarvo {

namespace AISearch {

// Ids best first and the plan's label.
using PlanResult = std::pair<std::vector<int32_t>, std::string>;

// Stale: a stop was requested somewhere; nothing found so far is kept.
Fresh<PlanResult> runCore(const SearchPlan& plan, IndexReader reader, const StopToken& cancelled);
// The same, except that a plan without usable name words stops as soon as its answer is known to
// hold more than atMost ids, answering then some of them (more than atMost, in no order): for
// callers that use the answer only when it is short.
Fresh<PlanResult> runCore(const SearchPlan& plan, IndexReader reader, const StopToken& cancelled, size_t atMost);

}  // namespace AISearch
}  // namespace zarvo
