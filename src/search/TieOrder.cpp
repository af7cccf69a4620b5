#include "search/TieOrder.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>

#include "index/NameCounts.h"
#include "platform/RadixSort.h"

namespace zarvo::TieOrder {

namespace {

constexpr uint64_t fnvStart = 0xcbf29ce484222325ULL;

// FNV-1a leaves a path's last bytes in its low bits; the keys keep the high ones.
uint64_t spread(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// What a run of keys that agree in their hash bits is sorted by: the whole hash, then the paths,
// each path built once.
struct Tied {
    uint64_t hash = 0;
    int32_t id = 0;
};

void settleRun(std::vector<uint64_t>::iterator begin, std::vector<uint64_t>::iterator end, const FileIndex& index,
               const PackedKeys& packed, Hashes& hashes) {
    std::vector<Tied> tied;
    tied.reserve(static_cast<size_t>(end - begin));
    for (auto key = begin; key != end; ++key) {
        const int32_t id = packed.idOf(*key);
        tied.push_back({hashes.of(id), id});
    }
    std::sort(tied.begin(), tied.end(),
              [](const Tied& a, const Tied& b) { return a.hash != b.hash ? a.hash < b.hash : a.id < b.id; });
    for (size_t from = 0; from < tied.size();) {
        size_t to = from + 1;
        while (to < tied.size() && tied[to].hash == tied[from].hash) ++to;
        if (to - from > 1) {
            struct Paths {
                std::string lower, stored;
                int32_t id;
            };
            std::vector<Paths> paths;
            for (size_t i = from; i < to; ++i)
                paths.push_back({index.lowerPath(tied[i].id), index.pathBytes(tied[i].id), tied[i].id});
            std::sort(paths.begin(), paths.end(), [](const Paths& a, const Paths& b) {
                if (a.lower != b.lower) return a.lower < b.lower;
                if (a.stored != b.stored) return a.stored < b.stored;
                return a.id < b.id;
            });
            for (size_t i = from; i < to; ++i) tied[i].id = paths[i - from].id;
        }
        from = to;
    }
    const uint64_t rest = packed.withoutId(*begin);
    for (size_t i = 0; i < tied.size(); ++i) begin[static_cast<ptrdiff_t>(i)] = rest | static_cast<uint32_t>(tied[i].id);
}

}  // namespace

uint64_t Hashes::of(int32_t id) { return spread(pathState(id)); }

uint64_t Hashes::pathState(int32_t id) {
    const int32_t parent = index_.parent[static_cast<size_t>(id)];
    // A root's lower-case path is empty, and those below it start with "/".
    if (parent < 0) return fnvStart;
    return fnv1a64(index_.lowerName(id), folderState(parent));
}

uint64_t Hashes::folderState(int32_t folder) {
    if (folder == lastFolder_) return lastState_;
    uint64_t state = 0;
    if (const uint32_t* known = known_.find(folder)) {
        state = states_[*known];
    } else {
        // Up to the nearest folder already known, then down again, keeping each folder passed.
        chain_.clear();
        int32_t at = folder;
        for (; at >= 0; at = index_.parent[static_cast<size_t>(at)]) {
            if (const uint32_t* above = known_.find(at)) {
                state = states_[*above];
                break;
            }
            chain_.push_back(at);
        }
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            const bool root = index_.parent[static_cast<size_t>(*it)] < 0;
            state = fnv1a64("/", root ? fnvStart : fnv1a64(index_.lowerName(*it), state));
            known_.insert(*it, static_cast<uint32_t>(states_.size()));
            states_.push_back(state);
        }
    }
    lastFolder_ = folder;
    lastState_ = state;
    return state;
}

bool before(const FileIndex& index, Hashes& hashes, int32_t a, int32_t b) {
    const bool heldA = index.hasEntry(a), heldB = index.hasEntry(b);
    if (!heldA || !heldB) return heldA != heldB ? heldA : a < b;
    if (a == b) return false;
    const uint64_t hashA = hashes.of(a), hashB = hashes.of(b);
    if (hashA != hashB) return hashA < hashB;
    const std::string lowerA = index.lowerPath(a), lowerB = index.lowerPath(b);
    if (lowerA != lowerB) return lowerA < lowerB;
    const std::string storedA = index.pathBytes(a), storedB = index.pathBytes(b);
    if (storedA != storedB) return storedA < storedB;
    return a < b;
}

bool before(const FileIndex& index, int32_t a, int32_t b) {
    Hashes hashes(index);
    return before(index, hashes, a, b);
}

void arrange(std::vector<int32_t>& ids, const FileIndex& index) {
    const PackedKeys packed(index, 64);
    Hashes hashes(index);
    std::vector<uint64_t> keys;
    keys.reserve(ids.size());
    for (const int32_t id : ids) keys.push_back(packed.low(id, hashes.of(id)));
    stableRadixSort(
        keys, [](uint64_t key) { return key; }, 8);
    ids = packed.idsInOrder(keys);
}

PackedKeys::PackedKeys(const FileIndex& index, int rankShift) : index_(index) {
    // Ids are below 2^31, and every ranking leaves at least 44 bits below its own.
    idBits_ = static_cast<int>(std::bit_width(std::max<size_t>(index.count(), 1) - 1));
    hashBits_ = rankShift - idBits_;
    idMask_ = (uint64_t{1} << idBits_) - 1;
}

void PackedKeys::settle(std::vector<uint64_t>::iterator begin, std::vector<uint64_t>::iterator end) const {
    std::optional<Hashes> hashes;
    for (auto from = begin; from != end;) {
        const uint64_t run = withoutId(*from);
        auto to = from + 1;
        while (to != end && withoutId(*to) == run) ++to;
        if (to - from > 1) {
            if (!hashes) hashes.emplace(index_);
            settleRun(from, to, index_, *this, *hashes);
        }
        from = to;
    }
}

std::vector<int32_t> PackedKeys::idsInOrder(std::vector<uint64_t>& sortedKeys) const {
    settle(sortedKeys.begin(), sortedKeys.end());
    std::vector<int32_t> ids;
    ids.reserve(sortedKeys.size());
    for (const uint64_t key : sortedKeys) ids.push_back(idOf(key));
    return ids;
}

size_t PackedKeys::keptWithRun(const std::vector<uint64_t>& sortedKeys, size_t atMost) const {
    if (atMost == 0 || atMost >= sortedKeys.size()) return std::min(atMost, sortedKeys.size());
    const uint64_t last = withoutId(sortedKeys[atMost - 1]);
    size_t kept = atMost;
    while (kept < sortedKeys.size() && withoutId(sortedKeys[kept]) == last) ++kept;
    return kept;
}

}  // namespace zarvo::TieOrder
