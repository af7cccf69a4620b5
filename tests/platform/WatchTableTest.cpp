/*
 * Checks a table that maps watch descriptors to folder paths and back. The tests of lookup,
 * rename, subtree removal and erasing start from the same four sample watches, change the table,
 * then ask it in both directions, as pathOf and find have to agree afterwards. Two further tests
 * cover a path added twice and the bytes spent on names.
 */
#include "platform/WatchTable.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// A root, two folders below it, and a watch whose parent folder is not watched.
void addSample(WatchTable& table) {
    table.add(1, "/r");
    table.add(2, "/r/a");
    table.add(3, "/r/a/b");
    table.add(4, "/r/a/unwatched/c");
}

// The tests rely on which descriptors removeBelow returns, not on their order.
std::vector<int> sorted(std::vector<int> wds) {
    std::sort(wds.begin(), wds.end());
    return wds;
}

TEST(WatchTable, FindsEachFolderByPathAndDescriptor) {
    WatchTable table;
    addSample(table);
    const struct {
        int wd;
        const char* path;
    } cases[] = {{1, "/r"}, {2, "/r/a"}, {3, "/r/a/b"}, {4, "/r/a/unwatched/c"}};
    for (const auto& c : cases) {
        EXPECT_EQ(table.pathOf(c.wd), c.path);
        EXPECT_EQ(table.find(c.path), c.wd) << c.path;
    }
    // Near misses: "/r/a/unwatched" lies on the way to a watched folder but has no watch itself,
    // and a trailing slash, a missing leading slash or another case also finds nothing.
    for (const char* path : {"/", "", "/r/x", "/r/a/b/c", "/r/a/unwatched", "/r/", "r/a", "/R/a"})
        EXPECT_EQ(table.find(path), std::nullopt) << path;
    EXPECT_EQ(table.pathOf(5), std::nullopt);
    EXPECT_EQ(table.size(), 4u);

    // With "/" itself watched, the path put together for a child must not start with two slashes.
    WatchTable all;
    all.add(7, "/");
    all.add(8, "/home");
    EXPECT_EQ(all.pathOf(8), "/home");
    EXPECT_EQ(all.find("/"), 7);
    EXPECT_EQ(all.find("/home"), 8);
}

TEST(WatchTable, RenamedFoldersTakeEverythingBelowAlong) {
    const struct {
        const char* from;
        const char* to;
        // Descriptors and paths expected after the rename. In the third case the renamed folder
        // has no watch of its own, yet 4 below it moves while 3 stays.
        std::vector<std::pair<int, const char*>> after;
        const char* gone;
    } cases[] = {
        {"/r/a", "/r/z", {{2, "/r/z"}, {3, "/r/z/b"}, {4, "/r/z/unwatched/c"}}, "/r/a/b"},
        {"/r/a",
         "/elsewhere/a",
         {{2, "/elsewhere/a"}, {3, "/elsewhere/a/b"}, {4, "/elsewhere/a/unwatched/c"}},
         "/r/a/b"},
        {"/r/a/unwatched", "/r/a/b/moved", {{3, "/r/a/b"}, {4, "/r/a/b/moved/c"}}, "/r/a/unwatched/c"},
        {"/r", "/s", {{1, "/s"}, {3, "/s/a/b"}, {4, "/s/a/unwatched/c"}}, "/r/a"},
    };
    for (const auto& c : cases) {
        WatchTable table;
        addSample(table);
        table.rename(c.from, c.to);
        for (const auto& [wd, path] : c.after) {
            EXPECT_EQ(table.pathOf(wd), path) << c.from << " to " << c.to;
            EXPECT_EQ(table.find(path), wd) << c.from << " to " << c.to;
        }
        EXPECT_EQ(table.find(c.gone), std::nullopt) << c.from << " to " << c.to;
        EXPECT_EQ(table.size(), 4u);
    }
}

TEST(WatchTable, RemovingAFolderRemovesEverythingBelowIt) {
    WatchTable table;
    addSample(table);
    // Shares the leading characters of "/r/a" but is a sibling, so a plain prefix comparison would
    // wrongly remove it.
    table.add(5, "/r/ab");
    EXPECT_EQ(sorted(table.removeBelow("/r/a")), (std::vector<int>{2, 3, 4}));
    for (const char* path : {"/r/a", "/r/a/b", "/r/a/unwatched/c"}) EXPECT_EQ(table.find(path), std::nullopt);
    EXPECT_EQ(table.find("/r/ab"), 5);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.removeBelow("/nothing"), std::vector<int>{});
    // "/" was never added, yet everything left lies below it.
    EXPECT_EQ(sorted(table.removeBelow("/")), (std::vector<int>{1, 5}));
    EXPECT_EQ(table.size(), 0u);
}

// The kernel drops the watch of a folder that is gone; a watched subfolder still to be dropped
// keeps its path.
TEST(WatchTable, ErasingAFolderKeepsItsSubfoldersUnderTheirPaths) {
    WatchTable table;
    addSample(table);
    EXPECT_TRUE(table.erase(2));
    EXPECT_FALSE(table.erase(2));
    EXPECT_EQ(table.find("/r/a"), std::nullopt);
    EXPECT_EQ(table.pathOf(3), "/r/a/b");
    EXPECT_EQ(table.find("/r/a/b"), 3);
    EXPECT_EQ(table.find("/r/a/unwatched/c"), 4);
    // The new watch takes its place above the subfolders that outlived the old one, so removing
    // the folder returns all three.
    table.add(9, "/r/a");
    EXPECT_EQ(table.find("/r/a/b"), 3);
    EXPECT_EQ(sorted(table.removeBelow("/r/a")), (std::vector<int>{3, 4, 9}));
}

// A folder replaced before the kernel dropped its old watch: the new descriptor is the one found.
TEST(WatchTable, ANewDescriptorOfAPathIsTheOneFound) {
    WatchTable table;
    table.add(1, "/r");
    table.add(2, "/r/a");
    table.add(3, "/r/a");
    EXPECT_EQ(table.find("/r/a"), 3);
    EXPECT_EQ(table.pathOf(2), "/r/a");
    // Dropping the older descriptor must not take the path away from the newer one.
    EXPECT_TRUE(table.erase(2));
    EXPECT_EQ(table.find("/r/a"), 3);
    EXPECT_TRUE(table.erase(1));
    EXPECT_EQ(table.find("/r/a"), 3);
}

TEST(WatchTable, KeepsEachNameOnceRatherThanEveryWholePath) {
    WatchTable table;
    std::string path = "/" + std::string(100, 'r');
    table.add(0, path);
    // The first name counts its leading slash, 101 bytes; later ones are counted without theirs.
    size_t names = path.size(), paths = path.size();
    for (int depth = 1; depth <= 200; ++depth) {
        const std::string name = "folder-" + std::to_string(depth) + std::string(30, 'x');
        path += "/" + name;
        table.add(depth, path);
        names += name.size();
        paths += path.size();
    }
    EXPECT_EQ(table.pathOf(200), path);
    EXPECT_EQ(table.find(path), 200);
    EXPECT_EQ(table.nameBytes(), names);
    // The names come to 7993 bytes and the whole paths to 827688, about 103 times as many.
    EXPECT_LT(table.nameBytes() * 50, paths);
}

}  // namespace
}  // namespace zarvo
