#pragma once
// The order of one plan level's candidates: each is scored by how strongly each name group is
// present in its name or folder, rare groups weighing more than common ones, and then by the plan's
// preferences (files before folders, the user's own files, the core period, date or size order).
// Candidates that some group reaches only through an added word inside a longer word are dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "index/IndexReader.h"

namespace zarvo {

namespace AISearch {

struct GroupRanking {
    bool filesFirst = true;
    int bySize = 0;  // 1 larger first, -1 smaller first
    bool mine = false;  // entries named after the user first
    std::optional<std::pair<uint32_t, uint32_t>> core;  // closed range of index times
    int byDate = 0;  // 1 newer first, -1 older first
    std::vector<double> boost;  // per group; a group beyond it has factor 1
};

// groups: the prepared lower-case words of each group; own: per group and word, whether the word is
// the user's own (missing flags count as added words). Takes the model's lock. With no groups the
// ids come back as given; ids the index does not hold are left out. now: seconds since 1970.
std::vector<int32_t> rankByGroups(const std::vector<int32_t>& ids, const std::vector<std::vector<std::string>>& groups,
                                  const std::vector<std::vector<bool>>& own, const GroupRanking& ranking,
                                  IndexReader reader);
std::vector<int32_t> rankByGroups(const std::vector<int32_t>& ids, const std::vector<std::vector<std::string>>& groups,
                                  const std::vector<std::vector<bool>>& own, const GroupRanking& ranking,
                                  IndexReader reader, uint32_t now);

// Whether an index time can be a real modification time: from 1990 to two days from now.
bool isPlausibleTime(uint32_t mtime, uint32_t now);

}  // namespace AISearch
}  // namespace zarvo
