#pragma once
// A stable sort by unsigned integer keys, least significant byte first: a few linear passes where
// a comparison sort of millions of values takes many times as long. A byte in which every key
// agrees costs no pass.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zarvo {

// keyOf(value) gives the value's key, of which only the lowest keyBytes bytes (at most 8) count.
// spare: room for the passes, which callers that sort often keep between sorts; what it holds
// afterwards is unspecified.
template <class Value, class KeyOf>
void stableRadixSort(std::vector<Value>& values, KeyOf keyOf, size_t keyBytes, std::vector<Value>& spare) {
    keyBytes = std::min<size_t>(keyBytes, 8);
    std::vector<std::array<size_t, 256>> counts(keyBytes);
    for (auto& count : counts) count.fill(0);
    for (const Value& value : values) {
        const uint64_t key = keyOf(value);
        for (size_t d = 0; d < keyBytes; ++d) ++counts[d][(key >> (8 * d)) & 0xff];
    }
    spare.resize(values.size());
    for (size_t d = 0; d < keyBytes; ++d) {
        std::array<size_t, 256>& count = counts[d];
        if (std::find(count.begin(), count.end(), values.size()) != count.end()) continue;
        size_t start = 0;
        for (size_t& c : count) start += std::exchange(c, start);
        for (Value& value : values) spare[count[(keyOf(value) >> (8 * d)) & 0xff]++] = std::move(value);
        values.swap(spare);
    }
}

template <class Value, class KeyOf>
void stableRadixSort(std::vector<Value>& values, KeyOf keyOf, size_t keyBytes) {
    std::vector<Value> spare;
    stableRadixSort(values, keyOf, keyBytes, spare);
}

}  // namespace zarvo
