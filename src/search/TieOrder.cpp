/*
 * Puts entries that rank equal into a repeatable order that rests on their names, and on their ids
 * only when the whole paths agree. The hash of folder name and own name decides first, then the
 * names compared up the path, then the id. For long lists PackedKeys packs the leading hash bits
 * and the id into one integer, below any rank, so that sorting integers does most of the work.
 * After that sort settle() must still order the runs whose packed hash bits agree, which
 * idsInOrder() does before it reads out the ids.
 */
#include "search/TieOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "platform/RadixSort.h"

namespace zarvo::TieOrder {

namespace {

// Eight bytes at a time, then a finish that carries the last bytes into the high bits the keys keep.
uint64_t hashOfBytes(std::string_view bytes, uint64_t state = 0x243f6a8885a308d3ULL) {
    const char* at = bytes.data();
    size_t left = bytes.size();
    for (; left >= 8; at += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        state = (state ^ word) * 0x9E3779B97F4A7C15ULL;
        state ^= state >> 29;
    }
    uint64_t tail = 0;
    // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
    if (left > 0) std::memcpy(&tail, at, left);
    // The length tells a short tail from one that really ends in zero bytes; only its low eight
    // bits survive the shift.
    state = (state ^ tail ^ (uint64_t{bytes.size()} << 56)) * 0xC2B2AE3D27D4EB4FULL;
    state ^= state >> 33;
    state *= 0xff51afd7ed558ccdULL;
    return state ^ (state >> 33);
}

bool isRoot(const FileIndex& index, int32_t id) { return index.parentOf(id) < 0; }

// The entries' names and those of their folders, from each entry up to the folder below its root
// (a path leaves the root's own name out), by `nameOf`; the path that ends sooner first.
template <class NameOf>
int compareUpwards(const FileIndex& index, int32_t a, int32_t b, NameOf nameOf) {
    // Both sides climb in step. Meeting at the same folder means that the rest of the two paths is
    // shared.
    for (; a != b && !isRoot(index, a) && !isRoot(index, b); a = index.parentOf(a), b = index.parentOf(b)) {
        if (const int c = nameOf(a).compare(nameOf(b)); c != 0) return c;
    }
    if (a == b) return 0;
    return isRoot(index, a) == isRoot(index, b) ? 0 : (isRoot(index, a) ? -1 : 1);
}

// The order of two held entries whose hashes agree.
bool beforeAmongEqualHashes(const FileIndex& index, int32_t a, int32_t b) {
    // Stored names count only when the folded paths are equal throughout, and the id comes last,
    // so two different entries never tie.
    if (const int c = compareUpwards(index, a, b, [&](int32_t e) { return index.lowerName(e); }); c != 0)
        return c < 0;
    if (const int c = compareUpwards(index, a, b, [&](int32_t e) { return index.name(e); }); c != 0) return c < 0;
    return a < b;
}

}  // namespace

// The folder's hash seeds that of the name. Folders further up are not hashed: "src/main.cpp" in
// two projects has the same hash and is told apart by the names above.
uint64_t hashOf(const FileIndex& index, int32_t id) {
    const int32_t folder = index.parentOf(id);
    const std::string_view folderName = folder < 0 ? std::string_view() : index.lowerName(folder);
    return hashOfBytes(index.lowerName(id), hashOfBytes(folderName));
}

bool before(const FileIndex& index, int32_t a, int32_t b) {
    const bool heldA = index.hasEntry(a), heldB = index.hasEntry(b);
    // Entries the index no longer holds go last, ordered by id, without their names being read.
    if (!heldA || !heldB) return heldA != heldB ? heldA : a < b;
    if (a == b) return false;
    const uint64_t hashA = hashOf(index, a), hashB = hashOf(index, b);
    if (hashA != hashB) return hashA < hashB;
    return beforeAmongEqualHashes(index, a, b);
}

void arrange(std::vector<int32_t>& ids, const FileIndex& index) {
    // A shift of 64 leaves no room for a rank: all bits above the id go to the hash.
    const PackedKeys packed(index, 64);
    std::vector<uint64_t> keys;
    keys.reserve(ids.size());
    for (const int32_t id : ids) keys.push_back(packed.low(id));
    stableRadixSort(
        keys, [](uint64_t key) { return key; }, 8);
    ids = packed.idsInOrder(keys);
}

// With 1,000 entries the highest id is 999, which takes 10 bits, so a shift of 64 leaves 54 for
// the hash. With one entry or none the id takes no bits. The widths are fixed here, so keys suit
// the index at its present count.
PackedKeys::PackedKeys(const FileIndex& index, int rankShift) : index_(index) {
    // Ids are below 2^31, and every ranking leaves at least 44 bits below its own.
    idBits_ = static_cast<int>(std::bit_width(std::max<size_t>(index.count(), 1) - 1));
    hashBits_ = rankShift - idBits_;
    idMask_ = (uint64_t{1} << idBits_) - 1;
}

// Needs the range sorted, so that keys equal but for the id lie side by side. The full hash is
// computed again for such runs alone, as the keys hold just part of it.
void PackedKeys::settle(std::vector<uint64_t>::iterator begin, std::vector<uint64_t>::iterator end) const {
    struct Tied {
        uint64_t hash = 0;
        int32_t id = 0;
    };
    std::vector<Tied> tied;
    for (auto from = begin; from != end;) {
        const uint64_t run = withoutId(*from);
        auto to = from + 1;
        while (to != end && withoutId(*to) == run) ++to;
        if (to - from > 1) {
            tied.clear();
            for (auto key = from; key != to; ++key) tied.push_back({hashOf(index_, idOf(*key)), idOf(*key)});
            std::sort(tied.begin(), tied.end(), [&](const Tied& a, const Tied& b) {
                if (a.hash != b.hash) return a.hash < b.hash;
                return beforeAmongEqualHashes(index_, a.id, b.id);
            });
            for (size_t i = 0; i < tied.size(); ++i)
                from[static_cast<ptrdiff_t>(i)] = run | static_cast<uint32_t>(tied[i].id);
        }
        from = to;
    }
}

// Reorders the caller's keys in place as well.
std::vector<int32_t> PackedKeys::idsInOrder(std::vector<uint64_t>& sortedKeys) const {
    settle(sortedKeys.begin(), sortedKeys.end());
    std::vector<int32_t> ids;
    ids.reserve(sortedKeys.size());
    for (const uint64_t key : sortedKeys) ids.push_back(idOf(key));
    return ids;
}

// Widens a cut so that it does not split a run of equal keys, whose right order only settle()
// finds. With runs A A B B B C and atMost 3, the third key is a B, so 5 are kept.
size_t PackedKeys::keptWithRun(const std::vector<uint64_t>& sortedKeys, size_t atMost) const {
    if (atMost == 0 || atMost >= sortedKeys.size()) return std::min(atMost, sortedKeys.size());
    const uint64_t last = withoutId(sortedKeys[atMost - 1]);
    size_t kept = atMost;
    while (kept < sortedKeys.size() && withoutId(sortedKeys[kept]) == last) ++kept;
    return kept;
}

}  // namespace zarvo::TieOrder
