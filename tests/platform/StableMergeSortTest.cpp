/*
 * Compares the merge sort with std::stable_sort on random items, and checks that comparators which
 * are no proper order still lose and duplicate nothing. Items carry their original position, so a
 * swap of equal keys shows up as a difference.
 */
#include "platform/StableMergeSort.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using Item = std::pair<int, int>;  // key, original position

// Keys run from 0 to keys - 1, and the second member numbers the items in input order.
std::vector<Item> randomItems(std::mt19937& random, size_t n, int keys) {
    std::vector<Item> items;
    for (size_t i = 0; i < n; ++i)
        items.emplace_back(static_cast<int>(random() % static_cast<unsigned>(keys)), static_cast<int>(i));
    return items;
}

TEST(StableMergeSort, AgreesWithStableSortForAStrictOrder) {
    std::mt19937 random(1);
    std::vector<Item> buffer;
    for (const size_t n : {0u, 1u, 2u, 3u, 7u, 16u, 17u, 100u, 1000u, 4097u}) {
        // Five distinct keys make ties plentiful, so stability is tested and not only order.
        std::vector<Item> items = randomItems(random, n, 5);
        std::vector<Item> expected = items;
        const auto byKey = [](const Item& a, const Item& b) { return a.first < b.first; };
        std::stable_sort(expected.begin(), expected.end(), byKey);
        std::vector<Item> kept = items;
        stableMergeSort(items, byKey);
        EXPECT_EQ(items, expected) << n;
        // A buffer kept from sort to sort, of whatever size it was left at.
        stableMergeSort(kept, byKey, buffer);
        EXPECT_EQ(kept, expected) << n << " with a kept buffer";
    }
}

// Comparators that are no order at all still give a permutation of the input, within bounds.
TEST(StableMergeSort, AnyComparatorGivesAPermutation) {
    std::mt19937 random(2);
    const auto always = [](const Item&, const Item&) { return true; };
    const auto coin = [&random](const Item&, const Item&) { return random() % 2 == 0; };
    // Keys up to two apart (0.8e-9) count as equal and compare by position, while three apart
    // (1.2e-9) compare by key, larger first. Being equal is thus not transitive: 0 ties with 2 and
    // 2 with 4, but 0 and 4 differ.
    const auto withinTolerance = [](const Item& a, const Item& b) {
        const double x = a.first * 0.4e-9, y = b.first * 0.4e-9;
        if (std::abs(x - y) > 1e-9) return x > y;
        return a.second < b.second;
    };
    for (const size_t n : {2u, 17u, 64u, 1000u}) {
        const std::vector<Item> items = randomItems(random, n, 50);
        std::vector<Item> sorted;
        // There is no right order to compare with, and std::stable_sort must not be given such
        // comparators, so only the set of items is checked.
        sorted = items;
        stableMergeSort(sorted, always);
        EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), items.begin()));
        sorted = items;
        stableMergeSort(sorted, coin);
        EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), items.begin()));
        sorted = items;
        stableMergeSort(sorted, withinTolerance);
        EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), items.begin()));
    }
}

}  // namespace
}  // namespace zarvo
