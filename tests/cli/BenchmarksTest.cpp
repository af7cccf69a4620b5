#include "cli/Benchmarks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "index/FileIndex.h"

namespace zarvo {
namespace {

TEST(MemoryReport, MeasuresTheNamesOfOwnAndOfSystemFilesApart) {
    FileIndex index;
    const int32_t root = index.append("", -1, true, false, 0, 0);
    const int32_t system = index.append("usr", root, true, false, 0, 0);
    index.append("Café.txt", root, false, false, 0, 0);  // folded: "cafe.txt", 8 bytes
    const int32_t lib = index.append("libfoo.so", system, false, false, 0, 0);
    index.append("gone", root, false, false, 0, 0);
    index.remove(static_cast<int32_t>(index.count() - 1));
    for (const int32_t id : {system, lib}) index.flags[static_cast<size_t>(id)] |= EntryFlag::noisy;

    const auto sizes = Benchmarks::nameSizes(index);
    EXPECT_EQ(sizes.own, 1);
    EXPECT_EQ(sizes.ownBytes, 8u);
    EXPECT_EQ(sizes.other, 2);
    EXPECT_EQ(sizes.otherBytes, 3u + 9u);

    for (auto& flags : index.flags) flags |= EntryFlag::noisy;
    const auto allNoisy = Benchmarks::nameSizes(index);
    EXPECT_EQ(allNoisy.own, 0);
    EXPECT_EQ(allNoisy.ownBytes, 0u);
    EXPECT_EQ(Benchmarks::nameSizes(FileIndex{}).own, 0);
}

TEST(MemoryReport, CountsWordStartsInNamesThatAreNeitherDeletedNorNoisy) {
    FileIndex index;
    const int32_t root = index.append("", -1, true, false, 0, 0);
    index.append("my notes", root, false, false, 0, 0);  // at the start of the name
    index.append("tax-my-form", root, false, false, 0, 0);  // after a hyphen
    index.append("2024my", root, false, false, 0, 0);  // after a digit
    index.append("myself my", root, false, false, 0, 0);  // twice in one name
    index.append("army", root, false, false, 0, 0);  // inside a word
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

TEST(MemoryReport, FootprintFollowsWhatTheProcessHolds) {
    // Measured holding the pages, then just after letting them go: memory the allocator or the
    // sanitizers release in between can only widen the gap.
    constexpr size_t bytes = 64u << 20;
    void* region = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    auto* pages = static_cast<char*>(region);
    for (size_t i = 0; i < bytes; i += 4096) pages[i] = static_cast<char>(i / 4096 + 1);
    const double holding = Benchmarks::footprintMB();
    ::munmap(region, bytes);
    const double released = Benchmarks::footprintMB();
    ASSERT_GT(released, 0);
    EXPECT_GT(holding, released + 48);
}

}  // namespace
}  // namespace zarvo
