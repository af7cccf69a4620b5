#pragma once
// Names that hold every typed word in one of its accepted forms, or hold some of them while the
// folder path holds the others, ordered by how close they come.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/StopToken.h"

namespace zarvo {

class FileIndex;
class QueryFilters;

namespace SearchEngine {

// One group per typed word: the word first, then its accepted alternatives in order of preference.
// Empty when there are no groups or more than 8, the index holds fewer than 2 entries or the
// filters are impossible; nullopt when a stop was requested. The caller holds the index lock.
std::optional<std::vector<int32_t>> closeMatches(const std::vector<std::vector<std::string>>& groups,
                                                 const FileIndex& index, const QueryFilters& filters,
                                                 const StopToken& cancelled);
// For each group, whether some name of the index holds each of its members, whichever entry that is.
using HeldMembers = std::vector<std::vector<bool>>;

// The same at a given time, seconds since 1970, with only the first `inOrder` ids in order and the
// rest after them in no particular order. When `orderless`, told which members some name holds, says
// that no order is needed, every id comes in order of entry, without the ranking's reads of each
// match's facts.
std::optional<std::vector<int32_t>> closeMatches(const std::vector<std::vector<std::string>>& groups,
                                                 const FileIndex& index, const QueryFilters& filters,
                                                 const StopToken& cancelled, uint32_t now, size_t inOrder = SIZE_MAX,
                                                 const std::function<bool(const HeldMembers&)>& orderless = {});

}  // namespace SearchEngine
}  // namespace zarvo
