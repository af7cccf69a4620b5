#pragma once
// A plan's name groups as the name searches use them: each word folded to the index's lower case,
// trimmed, with its regional spellings, and a flag per word for whether it is the user's own.

#include <cstddef>
#include <string>
#include <vector>

#include "describe/SearchPlan.h"

namespace zarvo::AISearch {

struct PreparedGroup {
    std::vector<std::string> words;
    std::vector<bool> own;
    size_t planIndex = 0;  // the group's place in the plan's names
};

// Words of one byte or none are left out, and a group left without words is dropped. A group's own
// count comes from the plan's `own` (clamped to the group, as a plan may come from outside), else
// the whole group is the user's own.
std::vector<PreparedGroup> prepareGroups(const SearchPlan& plan);

}  // namespace zarvo::AISearch
