#include <gtest/gtest.h>

#include "index/NameCounts.h"

namespace zarvo {
namespace {

TEST(NameCounts, CountsSurviveEveryGrowth) {
    NameCounts counts;
    constexpr uint64_t keys = 100'000;
    // Key k is counted k % 3 + 1 times; 0 and keys that differ only in their high half included.
    // Room asked for between rounds moves what is already counted, as growing does.
    for (int round = 0; round < 3; ++round) {
        if (round == 2) counts.reserve(4 * keys);
        for (uint64_t k = 0; k < keys; ++k) {
            if (static_cast<uint64_t>(round) <= k % 3) counts.increment(k << 32 | k);
        }
    }
    EXPECT_EQ(counts.size(), keys);
    for (uint64_t k = 0; k < keys; ++k) ASSERT_EQ(counts.get(k << 32 | k), k % 3 + 1) << k;
    EXPECT_EQ(counts.get(uint64_t{7} << 32), 0u);
    EXPECT_EQ(NameCounts().get(fnv1a64("anything")), 0u);
}

TEST(NameCounts, HashIsStandardFnv1a) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

}  // namespace
}  // namespace zarvo
