#pragma once
// One name search of a plan: its name groups, an optional text to look for inside files, and the
// facets relaxed at this level ("time", "place", "kind"), each left out of the query when present.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "describe/SearchPlan.h"
#include "search/SearchQuery.h"

namespace zarvo::AISearch {

// groups: the lower-case words of each name group; a name matches when it holds any of them.
// leaveOutNoisy: as SearchQuery takes it.
SearchQuery query(const SearchPlan& plan, const std::vector<std::vector<std::string>>& groups,
                  const std::optional<std::string>& content, const std::vector<std::string>& relaxed,
                  bool leaveOutNoisy);

// A plan time as index seconds: the fraction dropped, clamped to what 32 bits hold (NaN is 0).
uint32_t indexSeconds(double seconds);

}  // namespace zarvo::AISearch
