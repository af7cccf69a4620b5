#include "cli/Benchmarks.h"

#include <gtest/gtest.h>

#include "index/FileIndex.h"

namespace zarvo {
namespace {

TEST(MemoryReport, CountsWordStartsInNamesThatAreNeitherDeletedNorNoisy) {
    FileIndex index;
    const int32_t root = index.append("", -1, true, false, 0, 0);
    index.append("my notes", root, false, false, 0, 0);     // at the start of the name
    index.append("tax-my-form", root, false, false, 0, 0);  // after a hyphen
    index.append("2024my", root, false, false, 0, 0);       // after a digit
    index.append("myself my", root, false, false, 0, 0);    // twice in one name
    index.append("army", root, false, false, 0, 0);         // inside a word
    const int32_t gone = index.append("my old", root, false, false, 0, 0);
    index.remove(gone);
    const int32_t noisy = index.append("my cache", root, false, false, 0, 0);
    index.flags[static_cast<size_t>(noisy)] |= EntryFlag::noisy;

    EXPECT_EQ(Benchmarks::wordStartCount(index, "my", 4000), 5u);
    EXPECT_EQ(Benchmarks::wordStartCount(index, "my", 2), 2u);
    EXPECT_EQ(Benchmarks::wordStartCount(index, "zebra", 4000), 0u);
    EXPECT_EQ(Benchmarks::wordStartCount(FileIndex{}, "my", 4000), 0u);
}

TEST(MemoryReport, StopsCountingWordStartsAtTheCap) {
    FileIndex index;
    const int32_t root = index.append("", -1, true, false, 0, 0);
    for (int i = 0; i < 10000; ++i) index.append("photo " + std::to_string(i), root, false, false, 0, 0);
    EXPECT_EQ(Benchmarks::wordStartCount(index, "photo", 4000), 4000u);
}

TEST(MemoryReport, QuotesEachQueryInTwentyTwoCharacters) {
    const struct {
        const char* query;
        const char* shown;
    } cases[] = {
        {"a", "\"a\"                   "},
        {"exactly twenty chars", "\"exactly twenty chars\""},
        {"twenty-one characters", "\"twenty-one characters"},
        {"a query longer than twenty characters", "\"a query longer than t"},
        {"café crème brûlée au four", "\"café crème brûlée au "},
    };
    for (const auto& c : cases) EXPECT_EQ(Benchmarks::quotedQuery(c.query), c.shown) << c.query;
}

TEST(MemoryReport, FootprintGrowsWithWhatTheProcessHolds) {
    const double before = Benchmarks::footprintMB();
    ASSERT_GT(before, 0);
    std::string held(64u << 20, 'x');
    for (size_t i = 0; i < held.size(); i += 4096) held[i] = static_cast<char>(i);
    EXPECT_GT(Benchmarks::footprintMB(), before + 48);
    EXPECT_EQ(held[4096], static_cast<char>(4096));
}

}  // namespace
}  // namespace zarvo
