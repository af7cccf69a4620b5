#pragma once
// Numbers by key in one open-addressed table: a ranking looks up the folders of its candidates
// hundreds of thousands of times, and a node per folder would cost an allocation each. Slots of
// entry ids are kept to eight bytes: filling fresh slots was most of a ranking's time. The key with
// all bits set is never stored.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace zarvo {

template <class Key>
class FlatMap {
public:
    // Empty, with room for about `keys` keys without growing, so that the table is filled once.
    void reset(size_t keys) {
        used_ = 0;
        slots_.clear();
        shift_ = 64;
        if (keys > 0) resize(std::bit_ceil(keys * 2));
    }
    const uint32_t* find(Key key) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (slots_[i].key == none) return nullptr;
        }
    }
    void insert(Key key, uint32_t value) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        for (size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == none) {
                slots_[i] = {key, value};
                ++used_;
                return;
            }
            if (slots_[i].key == key) return;
        }
    }
    // Starts loading the slot where a search for the key begins.
    void prefetch(Key key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[slotOf(key)]);
    }

private:
    static constexpr Key none = static_cast<Key>(~std::make_unsigned_t<Key>{});
    struct Slot {
        Key key = none;
        uint32_t value = 0;
    };
    size_t slotOf(Key key) const {
        return static_cast<size_t>((static_cast<uint64_t>(key) * uint64_t{0x9E3779B97F4A7C15}) >> shift_);
    }
    void resize(size_t slots) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<size_t>(slots, 1024), Slot{});
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        used_ = 0;
        for (const Slot& slot : old) {
            if (slot.key != none) insert(slot.key, slot.value);
        }
    }
    void grow() { resize(slots_.size() * 2); }
    std::vector<Slot> slots_;
    size_t used_ = 0;
    unsigned shift_ = 64;
};

}  // namespace zarvo
