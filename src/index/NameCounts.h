#pragma once
// How many appends used each lower-case name, keyed by the name's 64-bit FNV-1a hash.
// Flat open-addressing tables: two million names must not mean two million nodes.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zarvo {

// FNV-1a of the bytes; given a hash, it goes on from that hash, as if the bytes followed those it
// was made of.
inline uint64_t fnv1a64(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325ULL) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The hashes of four texts at once: each hash is a chain of multiplications, and four
// independent chains keep the multiplier busy where one would leave it waiting.
inline void fnv1a64Four(const std::string_view (&bytes)[4], uint64_t (&hashes)[4]) {
    size_t common = bytes[0].size();
    for (int k = 1; k < 4; ++k) common = bytes[k].size() < common ? bytes[k].size() : common;
    uint64_t h[4] = {0xcbf29ce484222325ULL, 0xcbf29ce484222325ULL, 0xcbf29ce484222325ULL, 0xcbf29ce484222325ULL};
    for (size_t i = 0; i < common; ++i) {
        for (int k = 0; k < 4; ++k) {
            h[k] ^= static_cast<unsigned char>(bytes[k][i]);
            h[k] *= 0x100000001b3ULL;
        }
    }
    for (int k = 0; k < 4; ++k) {
        for (size_t i = common; i < bytes[k].size(); ++i) {
            h[k] ^= static_cast<unsigned char>(bytes[k][i]);
            h[k] *= 0x100000001b3ULL;
        }
        hashes[k] = h[k];
    }
}

// The table is split by the hash's top bits into parts that grow one at a time: a growth holds an
// old and a new copy of one part only, not of the whole table, at the moment the table is largest.
class NameCounts {
public:
    void reserve(size_t keys) {
        for (Part& part : parts_) part.reserve((keys + partCount - 1) / partCount);
    }

    void increment(uint64_t hash) {
        const uint64_t mixed = mix(hash);
        if (parts_[mixed >> (64 - partBits)].increment(hash, mixed << partBits)) ++used_;
    }

    // Starts loading the slot of a hash that is about to be counted; counting in bulk this way
    // overlaps the cache misses that dominate it.
    void prefetch(uint64_t hash) const {
        const uint64_t mixed = mix(hash);
        parts_[mixed >> (64 - partBits)].prefetch(mixed << partBits);
    }

    // 0 when the hash was never counted.
    uint32_t get(uint64_t hash) const {
        const uint64_t mixed = mix(hash);
        return parts_[mixed >> (64 - partBits)].get(hash, mixed << partBits);
    }

    size_t size() const { return used_; }
    size_t memoryBytes() const {
        size_t bytes = 0;
        for (const Part& part : parts_) bytes += part.memoryBytes();
        return bytes;
    }

private:
    // Twelve bytes, not sixteen: the hash is kept as two halves so that no padding is needed.
    struct Slot {
        uint32_t hashLow = 0;
        uint32_t hashHigh = 0;
        uint32_t count = 0;  // 0 marks an empty slot

        uint64_t hash() const { return (uint64_t{hashHigh} << 32) | hashLow; }
        void setHash(uint64_t h) {
            hashLow = static_cast<uint32_t>(h);
            hashHigh = static_cast<uint32_t>(h >> 32);
        }
    };

    // FNV-1a's low bits are weak on short keys; spread them, then take the high bits.
    static uint64_t mix(uint64_t h) {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return h;
    }

    // Eight parts: a growth briefly holds an eighth of the table twice, and an index of a few names
    // still costs little.
    static constexpr int partBits = 3;
    static constexpr size_t partCount = size_t{1} << partBits;

    // One open-addressing table, placed by the mixed hash's bits below those that chose the part,
    // scaled to its size. Slots in the order of those bits stay in order when the table grows, so
    // that growing it moves through both tables front to back instead of jumping about the new one.
    // It grows by half, not double: just past a doubling a table would be three quarters empty.
    class Part {
    public:
        void reserve(size_t keys) {
            const size_t wanted = std::max<size_t>(16, keys * 10 / 7 + 1);
            if (wanted > slots_.size()) rehash(wanted);
        }

        // True when the hash is new.
        bool increment(uint64_t hash, uint64_t place) {
            if ((used_ + 1) * 10 > slots_.size() * 7) rehash(std::max<size_t>(16, slots_.size() + slots_.size() / 2));
            Slot& slot = find(hash, place);
            const bool added = slot.count == 0;
            if (added) {
                slot.setHash(hash);
                ++used_;
            }
            if (slot.count != UINT32_MAX) ++slot.count;
            return added;
        }

        void prefetch(uint64_t place) const {
            if (!slots_.empty()) __builtin_prefetch(&slots_[home(place)]);
        }

        uint32_t get(uint64_t hash, uint64_t place) const {
            if (slots_.empty()) return 0;
            for (size_t i = home(place);; i = next(i)) {
                const Slot& slot = slots_[i];
                if (slot.count == 0) return 0;
                if (slot.hash() == hash) return slot.count;
            }
        }

        size_t memoryBytes() const { return slots_.capacity() * sizeof(Slot); }

    private:
        size_t home(uint64_t place) const {
            return static_cast<size_t>((static_cast<unsigned __int128>(place) * slots_.size()) >> 64);
        }
        size_t next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

        Slot& find(uint64_t hash, uint64_t place) {
            for (size_t i = home(place);; i = next(i)) {
                Slot& slot = slots_[i];
                if (slot.count == 0 || slot.hash() == hash) return slot;
            }
        }

        void rehash(size_t capacity) {
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(capacity, Slot{});
            for (const Slot& slot : old) {
                if (slot.count == 0) continue;
                find(slot.hash(), mix(slot.hash()) << partBits) = slot;
            }
        }

        std::vector<Slot> slots_;
        size_t used_ = 0;
    };

    std::array<Part, partCount> parts_;
    size_t used_ = 0;
};

}  // namespace zarvo
