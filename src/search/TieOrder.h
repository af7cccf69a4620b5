#pragma once
// The one order in which every ranking puts the entries that its own rules leave equal: by their
// paths. Ids would not do: a live update gives a replaced or moved file a new id and a catch-up walk
// renumbers them all, so equal rows changed places on every refresh, and the tool's answer from the
// saved index (read back compacted) differed from the running application's. The order goes by a
// hash of the lower-case names of the entry and of its folder, which a ranking finds for each entry
// from a few bytes beside those it reads anyway; entries whose hashes agree compare by the
// lower-case names of their folders from the nearest one up (a path that ends sooner first), then
// by the names as stored, then by id.

#include <cstdint>
#include <vector>

#include "index/FileIndex.h"

namespace zarvo::TieOrder {

// The hash that leads the order, of an entry the index holds.
uint64_t hashOf(const FileIndex& index, int32_t id);

// Whether a goes before b. Ids the index does not hold go after those it holds, by id.
bool before(const FileIndex& index, int32_t a, int32_t b);

// The ids in tie order: a stable sort by any rule afterwards leaves the entries that it finds
// equal in that order. Every id must be held by the index.
void arrange(std::vector<int32_t>& ids, const FileIndex& index);

// Ranking keys of 64 bits whose ranking's own bits lie from `rankShift` up; below them as many of
// the entry's hash bits as fit above its id. Sorted as integers they come in rank order and, but
// for keys whose hash bits agree, in tie order; settle() puts those in their place.
class PackedKeys {
public:
    PackedKeys(const FileIndex& index, int rankShift);

    uint64_t low(int32_t id) const { return low(id, hashOf(index_, id)); }
    // The same of the entry's hash, found before.
    uint64_t low(int32_t id, uint64_t hash) const {
        return (hash >> (64 - hashBits_)) << idBits_ | static_cast<uint32_t>(id);
    }
    // Whether every id of the index, which may have grown since the keys were made, fits in them.
    bool fits(const FileIndex& index) const { return index.count() <= idMask_ + 1; }
    int32_t idOf(uint64_t key) const { return static_cast<int32_t>(key & idMask_); }
    // The key without its id: keys that agree in it are ordered by settle(), not as integers.
    uint64_t withoutId(uint64_t key) const { return key & ~idMask_; }

    // Keys in integer order, each run that agrees but for the ids put in tie order.
    void settle(std::vector<uint64_t>::iterator begin, std::vector<uint64_t>::iterator end) const;
    // The ids of sorted keys, every such run settled first.
    std::vector<int32_t> idsInOrder(std::vector<uint64_t>& sortedKeys) const;
    // How many of the sorted keys to keep so that the first atMost are kept with every key that
    // agrees with the last of them but for its id: settle() needs each run whole.
    size_t keptWithRun(const std::vector<uint64_t>& sortedKeys, size_t atMost) const;

private:
    const FileIndex& index_;
    int idBits_ = 0;
    int hashBits_ = 0;
    uint64_t idMask_ = 0;
};

}  // namespace zarvo::TieOrder
