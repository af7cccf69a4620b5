// The column orders of a list of results.

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "search/SearchEngine.h"
#include "search/TieOrder.h"

namespace zarvo::SearchEngine {

namespace {

constexpr size_t folderSortLimit = 300000;

int compareBytes(std::string_view a, std::string_view b) {
    const int common = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (common != 0) return common;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Each sort starts from the tie order, so that the entries it finds equal keep that order: ids
// would not do, as a live update or a catch-up walk gives the same files other ids.
template <typename Value>
std::vector<int32_t> sortByNumber(std::vector<int32_t> ids, const Column<Value>& values, bool ascending,
                                  const FileIndex& index) {
    TieOrder::arrange(ids, index);
    std::stable_sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
        const Value va = values[static_cast<size_t>(a)];
        const Value vb = values[static_cast<size_t>(b)];
        return ascending ? va < vb : va > vb;
    });
    return ids;
}

std::vector<int32_t> sortByFolder(std::vector<int32_t> ids, bool ascending, const FileIndex& index) {
    if (ids.size() > folderSortLimit) return ids;
    TieOrder::arrange(ids, index);
    // Entries of one folder share its path: build each folder's path once.
    std::unordered_map<int32_t, uint32_t> pathOfFolder;
    std::vector<std::string> paths;
    std::vector<std::pair<uint32_t, int32_t>> order;  // (path number, id)
    order.reserve(ids.size());
    for (const int32_t id : ids) {
        const int32_t folder = index.parentOf(id);
        auto [it, added] = pathOfFolder.try_emplace(folder, static_cast<uint32_t>(paths.size()));
        if (added) paths.push_back(folder < 0 ? std::string() : index.lowerPath(folder));
        order.emplace_back(it->second, id);
    }
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first == b.first) return false;
        const int c = compareBytes(paths[a.first], paths[b.first]);
        return ascending ? c < 0 : c > 0;
    });
    for (size_t i = 0; i < order.size(); ++i) ids[i] = order[i].second;
    return ids;
}

std::vector<int32_t> sortByName(std::vector<int32_t> ids, bool ascending, const FileIndex& index) {
    TieOrder::arrange(ids, index);
    std::stable_sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
        const int c = compareBytes(index.lowerName(a), index.lowerName(b));
        return ascending ? c < 0 : c > 0;
    });
    return ids;
}

}  // namespace

std::vector<int32_t> sort(const std::vector<int32_t>& ids, std::string_view key, bool ascending,
                          const FileIndex& index) {
    if (key == "size") return sortByNumber<int64_t>(ids, index.size, ascending, index);
    if (key == "date") return sortByNumber<uint32_t>(ids, index.mtime, ascending, index);
    if (key == "folder") return sortByFolder(ids, ascending, index);
    return sortByName(ids, ascending, index);
}

}  // namespace zarvo::SearchEngine
