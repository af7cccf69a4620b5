/*
 * Checks the figures behind a memory report: bytes held by file names, the number of word starts,
 * the width of quoted queries and the footprint of the process. The index tests build a small
 * FileIndex, mark entries by calling remove or by setting the noisy bit in flags directly, and
 * compare with totals worked out by hand. Quoting needs no index, and the footprint test maps real
 * memory and measures the running process twice.
 */
#include "cli/Benchmarks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "index/FileIndex.h"
#include "support/IndexBuilder.h"

namespace zarvo {
namespace {

TEST(MemoryReport, MeasuresTheNamesOfOwnAndOfSystemFilesApart) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t system = test::add(index, {.name = "usr", .in = root, .folder = true});
    test::add(index, {.name = "Café.txt", .in = root});  // folded: "cafe.txt", 8 bytes
    const int32_t lib = test::add(index, {.name = "libfoo.so", .in = system});
    test::add(index, {.name = "gone", .in = root});
    // The entry just added has the highest id, so count() - 1 is "gone".
    index.remove(static_cast<int32_t>(index.count() - 1));
    for (const int32_t id : {system, lib}) index.flags[static_cast<size_t>(id)] |= EntryFlag::noisy;

    const auto sizes = Benchmarks::nameSizes(index);
    // Neither the root nor the removed entry is counted, which leaves "cafe.txt" alone on this
    // side.
    EXPECT_EQ(sizes.own, 1);
    EXPECT_EQ(sizes.ownBytes, 8u);
    EXPECT_EQ(sizes.other, 2);
    // "usr" takes 3 bytes and "libfoo.so" takes 9.
    EXPECT_EQ(sizes.otherBytes, 3u + 9u);

    for (auto& flags : index.flags) flags |= EntryFlag::noisy;
    const auto allNoisy = Benchmarks::nameSizes(index);
    EXPECT_EQ(allNoisy.own, 0);
    EXPECT_EQ(allNoisy.ownBytes, 0u);
    EXPECT_EQ(Benchmarks::nameSizes(FileIndex{}).own, 0);
}

TEST(MemoryReport, CountsWordStartsInNamesThatAreNeitherDeletedNorNoisy) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    test::add(index, {.name = "my notes", .in = root});  // at the start of the name
    test::add(index, {.name = "tax-my-form", .in = root});  // after a hyphen
    test::add(index, {.name = "2024my", .in = root});  // after a digit
    test::add(index, {.name = "myself my", .in = root});  // twice in one name
    test::add(index, {.name = "army", .in = root});  // inside a word
    const int32_t gone = test::add(index, {.name = "my old", .in = root});
    index.remove(gone);
    const int32_t noisy = test::add(index, {.name = "my cache", .in = root});
    index.flags[static_cast<size_t>(noisy)] |= EntryFlag::noisy;

    // The first three names give one each and "myself my" gives two; "army", the removed name and
    // the noisy name add nothing.
    EXPECT_EQ(Benchmarks::wordStartCount(index, "my", 4000), 5u);
    EXPECT_EQ(Benchmarks::wordStartCount(index, "my", 2), 2u);
    EXPECT_EQ(Benchmarks::wordStartCount(index, "zebra", 4000), 0u);
    EXPECT_EQ(Benchmarks::wordStartCount(FileIndex{}, "my", 4000), 0u);
}

TEST(MemoryReport, StopsCountingWordStartsAtTheCap) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    for (int i = 0; i < 10000; ++i) test::add(index, {.name = "photo " + std::to_string(i), .in = root});
    EXPECT_EQ(Benchmarks::wordStartCount(index, "photo", 4000), 4000u);
}

TEST(MemoryReport, QuotesEachQueryInTwentyTwoCharacters) {
    // The width covers both quotes: "a" takes 3 characters and is padded with 19 spaces, while 20
    // characters fit exactly. A longer query loses its closing quote. Accented letters count as
    // one character, not as their UTF-8 bytes.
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
    // An anonymous mapping takes up memory only once it is touched, so one byte is written every
    // 4096 bytes.
    for (size_t i = 0; i < bytes; i += 4096) pages[i] = static_cast<char>(i / 4096 + 1);
    const double holding = Benchmarks::footprintMB();
    ::munmap(region, bytes);
    const double released = Benchmarks::footprintMB();
    // Without this, a second reading of 0 could satisfy the comparison below by itself.
    ASSERT_GT(released, 0);
    // Asking for 48 of the 64 leaves room for other changes between the readings.
    EXPECT_GT(holding, released + 48);
}

}  // namespace
}  // namespace zarvo
