#include "platform/RadixSort.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using Item = std::pair<uint64_t, size_t>;  // key, original position

// Keys of every width, with few and with many distinct values, a spare kept from sort to sort:
// the order of std::stable_sort by the key's counted bytes.
TEST(StableRadixSort, AgreesWithStableSortOnTheCountedBytes) {
    std::mt19937_64 random(3);
    std::vector<Item> spare;
    for (const size_t n : {0u, 1u, 2u, 255u, 256u, 5000u}) {
        for (const size_t keyBytes : {1u, 3u, 8u}) {
            for (const uint64_t distinct : {uint64_t{3}, ~uint64_t{0}}) {
                std::vector<Item> items;
                for (size_t i = 0; i < n; ++i) {
                    const uint64_t key =
                        distinct == ~uint64_t{0} ? random() : random() % distinct << 40 | random() % distinct;
                    items.emplace_back(key, i);
                }
                const uint64_t mask = keyBytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * keyBytes)) - 1;
                std::vector<Item> expected = items;
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const Item& a, const Item& b) { return (a.first & mask) < (b.first & mask); });
                stableRadixSort(
                    items, [](const Item& item) { return item.first; }, keyBytes, spare);
                EXPECT_EQ(items, expected) << n << " items, " << keyBytes << " bytes, " << distinct << " keys";
            }
        }
    }
}

}  // namespace
}  // namespace zarvo
