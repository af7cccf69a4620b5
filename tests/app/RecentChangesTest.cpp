/*
 * Appends one oversized batch and checks that the full list drops its oldest entries while the
 * user list filters noise independently of that cut.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RecentChanges.h"

namespace zarvo {
namespace {

using Kind = Change::Kind;

TEST(RecentChanges, KeepTheNewestThousandAndLeaveNoisyOnesOutOfTheUserList) {
    std::vector<Change> changes;
    for (int i = 0; i < 1005; ++i) changes.push_back({{}, Kind::created, "/f" + std::to_string(i), false, i % 2 == 0});
    RecentChanges lists;
    lists.append(changes);
    ASSERT_EQ(lists.all().size(), 1000u);
    EXPECT_EQ(lists.all().front().path, "/f5");
    EXPECT_EQ(lists.all().back().path, "/f1004");
    // Odd i from 1 to 1003 gives 502; filtering the trimmed full list would give 500, losing /f1
    // and /f3.
    EXPECT_EQ(lists.user().size(), 502u);
    for (const Change& change : lists.user()) EXPECT_FALSE(change.noisy);
}

}  // namespace
}  // namespace zarvo
