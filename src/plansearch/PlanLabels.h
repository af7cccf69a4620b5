#pragma once
// The one-line label that says how a plan was read and which facets had to be dropped to find
// anything, and the plural label of a kind of file. Pure; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "describe/SearchPlan.h"

namespace zarvo::AISearch {

// relaxed: the facets the result's level left out ("time", "place", "kind"); detailed: list the
// words of each name group, as the hint line does.
std::string describe(const SearchPlan& plan, const std::vector<std::string>& relaxed, bool detailed);

// "PDFs", "images", "code files", ...; any other kind with an "s".
std::string kindLabel(std::string_view kind);

}  // namespace zarvo::AISearch
