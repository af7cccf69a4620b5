#pragma once
// The results table's sort, as the searches take it: only its key and direction matter to them.

#include <optional>
#include <string>

namespace zarvo {

struct SortDescriptor {
    std::optional<std::string> key;
    bool ascending = true;
};

}  // namespace zarvo
