// Keeping the newest few of many files as they are offered: the same files, in the same order, as
// sorting them all by time (newest first, ties by the smaller tie) and taking the first few.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "search/NewestFiles.h"

namespace zarvo {
namespace {

struct Offered {
    uint32_t mtime;
    uint32_t tie;
    int32_t id;
};

std::vector<int32_t> sortedNewest(std::vector<Offered> files, size_t most) {
    std::stable_sort(files.begin(), files.end(), [](const Offered& a, const Offered& b) {
        return std::tie(b.mtime, a.tie) < std::tie(a.mtime, b.tie);
    });
    std::vector<int32_t> ids;
    for (size_t i = 0; i < std::min(most, files.size()); ++i) ids.push_back(files[i].id);
    return ids;
}

std::vector<int32_t> kept(const std::vector<Offered>& files, size_t most) {
    NewestFiles newest(most);
    for (const Offered& file : files) newest.add(file.mtime, file.tie, file.id);
    return newest.newestFirst();
}

TEST(NewestFiles, KeepsWhatSortingAllWouldTake) {
    std::mt19937 random(7);
    for (const size_t most : {size_t{0}, size_t{1}, size_t{3}, size_t{50}, size_t{500}}) {
        for (const uint32_t times : {3u, 1000u, 0xFFFFFFFFu}) {  // many ties, some, hardly any
            std::vector<Offered> files;
            for (int32_t id = 0; id < 400; ++id)
                files.push_back({std::uniform_int_distribution<uint32_t>(0, times - 1)(random),
                                 static_cast<uint32_t>(random()), id});
            EXPECT_EQ(kept(files, most), sortedNewest(files, most)) << most << " of " << times << " times";
        }
    }
}

TEST(NewestFiles, TurnsAwayOnlyWhatCouldNotBeKept) {
    NewestFiles newest(2);
    EXPECT_TRUE(newest.wouldKeep(0, 0));
    newest.add(10, 5, 1);
    newest.add(20, 5, 2);
    EXPECT_FALSE(newest.wouldKeep(9, 0));  // older than both
    EXPECT_FALSE(newest.wouldKeep(10, 6));  // as old as the older one, and its tie is larger
    EXPECT_TRUE(newest.wouldKeep(10, 4));
    EXPECT_TRUE(newest.wouldKeep(0xFFFFFFFF, 0xFFFFFFFF));
    newest.add(10, 4, 3);
    EXPECT_EQ(newest.newestFirst(), (std::vector<int32_t>{2, 3}));
    EXPECT_FALSE(NewestFiles(0).wouldKeep(0xFFFFFFFF, 0));
}

}  // namespace
}  // namespace zarvo
