#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;

// A small tree:
//   / (root named "disk")
//     Users/ann/{Documents/{a.txt, R\xE9sum\xE9}, node_modules/pkg/index.js}
//     System/Applications/Maps.app/Contents
struct Tree {
    FileIndex index;
    int32_t root, users, ann, documents, a, invalid, modules, pkg, js, system, apps, maps, contents;

    Tree() {
        root = test::addRoot(index, "disk");
        users = test::add(index, {.name = "Users", .in = root, .folder = true});
        ann = test::add(index, {.name = "ann", .in = users, .folder = true});
        documents = test::add(index, {.name = "Documents", .in = ann, .folder = true});
        a = test::add(index, {.name = "a.txt", .in = documents, .size = 5, .mtime = 100});
        invalid = test::add(index, {.name = "R\xE9sum\xE9", .in = documents});
        modules = test::add(index, {.name = "node_modules", .in = ann, .folder = true});
        pkg = test::add(index, {.name = "pkg", .in = modules, .folder = true});
        js = test::add(index, {.name = "index.js", .in = pkg});
        system = test::add(index, {.name = "System", .in = root, .folder = true});
        apps = test::add(index, {.name = "Applications", .in = system, .folder = true});
        maps = test::add(index, {.name = "Maps.app", .in = apps, .folder = true});
        contents = test::add(index, {.name = "Contents", .in = maps, .folder = true});
    }

    std::vector<std::string> livePaths(const FileIndex& from) const {
        std::vector<std::string> paths;
        for (size_t i = 0; i < from.count(); ++i) {
            if (!from.isDeleted(static_cast<int64_t>(i))) paths.push_back(from.path(static_cast<int64_t>(i)));
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

TEST(Lookups, PathsJoinNamesBelowTheRoot) {
    Tree t;
    EXPECT_EQ(t.index.path(t.root), "/");
    EXPECT_EQ(t.index.path(-1), "/");
    EXPECT_EQ(t.index.path(t.a), "/Users/ann/Documents/a.txt");
    EXPECT_EQ(t.index.path(t.invalid), "/Users/ann/Documents/R\uFFFDsum\uFFFD");
    // The bytes as stored, so the path names the file that is there.
    EXPECT_EQ(t.index.pathBytes(t.invalid), "/Users/ann/Documents/R\xE9sum\xE9");
    EXPECT_EQ(t.index.pathBytes(t.a), t.index.path(t.a));
    EXPECT_EQ(t.index.pathBytes(t.root), "/");
    EXPECT_EQ(t.index.pathBytes(-1), "/");
    EXPECT_EQ(t.index.lowerPath(t.root), "");
    EXPECT_EQ(t.index.lowerPath(-1), "");
    EXPECT_EQ(t.index.lowerPath(t.documents), "/users/ann/documents");
}

TEST(Lookups, LookupMatchesPathsByteForByte) {
    Tree t;
    const struct {
        const char* path;
        std::optional<int32_t> expected;
    } cases[] = {
        {"/", t.root},
        {"", t.root},
        {"/Users/ann/Documents/a.txt", t.a},
        {"/Users/ann/Documents/", t.documents},
        {"/Users/ann/Documents//", t.documents},
        {"/Users//ann", t.ann},
        {"Users/ann", t.ann},
        {"/users/ann", std::nullopt},
        {"/Users/ann/Documents/A.txt", std::nullopt},
        {"/Users/ann/Documents/R\xE9sum\xE9", t.invalid},
        {"/Users/ann/Documents/R\uFFFDsum\uFFFD", std::nullopt},
        {"/Users/ann/missing/a.txt", std::nullopt},
        {"/Users/ann/Documents/a.txt/more", std::nullopt},
        {"/disk", std::nullopt},
    };
    for (const auto& c : cases) {
        // Twice: the second answer comes through the folder cache.
        EXPECT_EQ(t.index.lookup(c.path), c.expected) << c.path;
        EXPECT_EQ(t.index.lookup(c.path), c.expected) << c.path << " (cached)";
    }
    EXPECT_EQ(FileIndex().lookup("/"), std::nullopt);
}

TEST(Lookups, ChildrenAndChildGoNewestFirst) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t older = test::add(index, {.name = "same", .in = root});
    const int32_t other = test::add(index, {.name = "other", .in = root});
    const int32_t newer = test::add(index, {.name = "same", .in = root});
    EXPECT_THAT(index.children(root), ElementsAre(newer, other, older));
    EXPECT_EQ(index.child(root, "same"), newer);
    EXPECT_EQ(index.child(root, "Same"), std::nullopt);
    EXPECT_TRUE(index.children(older).empty());
}

// What child(of:named:) answers by its definition: the first in list order with those bytes.
std::optional<int32_t> childByWalk(const FileIndex& index, int32_t of, std::string_view named) {
    for (int32_t c : index.children(of)) {
        if (index.name(c) == named) return c;
    }
    return std::nullopt;
}

// A folder of thousands of children is looked up through a table of them by name; every answer
// must stay the one the child list gives, through appends, removals and names that come back.
TEST(Lookups, ALargeFolderAnswersAsItsChildListThroughEveryEdit) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t big = test::add(index, {.name = "big", .in = root, .folder = true});
    const int32_t small = test::add(index, {.name = "small", .in = root, .folder = true});
    for (int i = 0; i < 3000; ++i) test::add(index, {.name = "f" + std::to_string(i), .in = big, .size = i});
    test::add(index, {.name = "f1", .in = small});
    const auto expectSameAnswers = [&](const char* when) {
        for (const std::string name : {"f0", "f1", "f1500", "f2999", "f3000", "f3001", "twin", "missing", ""}) {
            if (!name.empty()) {  // "/big/" is the folder itself
                EXPECT_EQ(index.lookup("/big/" + name), childByWalk(index, big, name)) << when << ": " << name;
            }
            EXPECT_EQ(index.child(big, name), childByWalk(index, big, name)) << when << ": " << name;
        }
        EXPECT_EQ(index.lookup("/small/f1"), childByWalk(index, small, "f1")) << when;
    };
    expectSameAnswers("first lookups");
    // Appends after the table exists, enough to make it grow.
    for (int i = 3000; i < 5000; ++i) test::add(index, {.name = "f" + std::to_string(i), .in = big, .size = i});
    expectSameAnswers("after appends");
    // Two children of one name: the newest is the answer, and the older one once it is removed.
    const int32_t olderTwin = test::add(index, {.name = "twin", .in = big, .size = 1});
    const int32_t newerTwin = test::add(index, {.name = "twin", .in = big, .size = 2});
    EXPECT_EQ(index.lookup("/big/twin"), newerTwin);
    index.remove(newerTwin);
    EXPECT_EQ(index.child(big, "twin"), olderTwin);
    EXPECT_EQ(index.lookup("/big/twin"), olderTwin);
    index.remove(olderTwin);
    index.remove(*index.lookup("/big/f1500"));
    expectSameAnswers("after removals");
    // A removed name that comes back is found at its new id.
    const int32_t again = test::add(index, {.name = "f1500", .in = big});
    EXPECT_EQ(index.lookup("/big/f1500"), again);
    expectSameAnswers("after a name came back");
    // The whole folder removed, then made again.
    index.remove(big);
    EXPECT_FALSE(index.lookup("/big/f1").has_value());
    const int32_t remade = test::add(index, {.name = "big", .in = root, .folder = true});
    const int32_t file = test::add(index, {.name = "f1", .in = remade});
    EXPECT_EQ(index.lookup("/big/f1"), file);
    FileIndex copy = index;
    EXPECT_EQ(copy.lookup("/big/f1"), file);
}

// Both lookups of an offset, on a small tree and on one whose name lengths change sharply along the
// ids (the guess from the average length lands far off): the entry found holds the offset, from
// any entry before it for the lookup that goes on from the last.
TEST(Lookups, EveryLowerOffsetMapsToItsEntry) {
    Tree t;
    EXPECT_EQ(t.index.indexForLowerOffset(t.index.lower.size() - 1), t.contents);
    FileIndex skewed;
    const int32_t root = test::addRoot(skewed, "disk");
    for (int i = 0; i < 20'000; ++i) test::add(skewed, {.name = "f" + std::to_string(i % 7), .in = root});
    for (int i = 0; i < 2'000; ++i) test::add(skewed, {.name = std::string(300, 'l') + std::to_string(i), .in = root});
    for (int i = 0; i < 20'000; ++i) test::add(skewed, {.name = std::to_string(i), .in = root});
    for (const FileIndex* index : {&t.index, &skewed}) {
        const auto holds = [&](int32_t id, size_t offset) {
            const size_t begin = index->lowerOff[static_cast<size_t>(id)];
            const size_t end = begin + index->lowerName(id).size();  // the 0 byte belongs to the name
            return begin <= offset && offset <= end;
        };
        int32_t previous = -1;
        for (size_t offset = 0; offset < index->lower.size(); ++offset) {
            ASSERT_TRUE(holds(index->indexForLowerOffset(offset), offset)) << offset;
            // Going on from an entry some way back, as a scan does from its last hit.
            const int32_t after = index->indexForLowerOffset(offset, previous);
            ASSERT_TRUE(holds(after, offset)) << offset << " after " << previous;
            if (offset % 997 == 0) previous = after - 1 - static_cast<int32_t>(offset % 5000);
            previous = std::clamp(previous, -1, after - 1);
        }
    }
}

TEST(Edits, RemoveUnlinksAndMarksTheSubtree) {
    Tree t;
    ASSERT_EQ(t.index.lookup("/Users/ann/node_modules/pkg"), t.pkg);  // fills the cache

    t.index.remove(t.modules);
    EXPECT_EQ(t.index.deletedCount, 3);
    EXPECT_THAT(t.index.children(t.ann), ElementsAre(t.documents));
    for (const char* gone :
         {"/Users/ann/node_modules", "/Users/ann/node_modules/pkg", "/Users/ann/node_modules/pkg/index.js"}) {
        EXPECT_EQ(t.index.lookup(gone), std::nullopt) << gone;
    }
    EXPECT_EQ(t.index.path(t.js), "/Users/ann/node_modules/pkg/index.js");
    EXPECT_EQ(t.index.nameCount(t.modules), 1u);  // still counted until compaction

    t.index.remove(t.modules);
    t.index.remove(t.pkg);
    EXPECT_EQ(t.index.deletedCount, 3);
}

TEST(Edits, RemoveAnOlderSiblingKeepsTheRestOfTheList) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t first = test::add(index, {.name = "1", .in = root});
    const int32_t second = test::add(index, {.name = "2", .in = root});
    const int32_t third = test::add(index, {.name = "3", .in = root});
    index.remove(second);
    EXPECT_THAT(index.children(root), ElementsAre(third, first));
    index.remove(third);
    EXPECT_THAT(index.children(root), ElementsAre(first));
    EXPECT_EQ(index.deletedCount, 2);
}

TEST(Edits, GraftFindsTheNewFolderDespiteAStaleCache) {
    Tree t;
    ASSERT_EQ(t.index.lookup("/Users/ann/node_modules/pkg"), t.pkg);
    t.index.remove(t.modules);

    FileIndex walk;
    const int32_t walkRoot = test::addRoot(walk, "node_modules");
    const int32_t walkPkg = test::add(walk, {.name = "pkg", .in = walkRoot, .folder = true});
    test::add(walk, {.name = "index.js", .in = walkPkg, .size = 7});
    t.index.graft(walk, t.ann, true);

    const auto pkg = t.index.lookup("/Users/ann/node_modules/pkg");
    ASSERT_TRUE(pkg.has_value());
    EXPECT_NE(*pkg, t.pkg);
    const auto js = t.index.lookup("/Users/ann/node_modules/pkg/index.js");
    ASSERT_TRUE(js.has_value());
    EXPECT_EQ(t.index.size[static_cast<size_t>(*js)], 7);
    // The entry rules ran again in this index's tree.
    EXPECT_TRUE(t.index.flags[static_cast<size_t>(*js)] & EntryFlag::noisy);
}

TEST(Edits, GraftWithAndWithoutItsRoot) {
    FileIndex walk;
    const int32_t walkRoot = test::addRoot(walk, "Documents");
    const int32_t kept = test::add(walk, {.name = "kept.txt", .in = walkRoot});
    const int32_t dropped = test::add(walk, {.name = "dropped", .in = walkRoot, .folder = true});
    test::add(walk, {.name = "below-dropped.txt", .in = dropped});
    walk.remove(dropped);
    (void)kept;

    {
        Tree t;
        const size_t before = t.index.count();
        t.index.graft(walk, t.documents, false);
        EXPECT_EQ(t.index.count(), before + 1);
        EXPECT_EQ(t.index.lookup("/Users/ann/Documents/kept.txt").has_value(), true);
    }
    {
        Tree t;
        const size_t before = t.index.count();
        t.index.graft(walk, t.ann, true);
        EXPECT_EQ(t.index.count(), before + 2);
        const auto copy = t.index.children(t.ann).front();
        EXPECT_EQ(t.index.path(copy), "/Users/ann/Documents");
        EXPECT_NE(copy, t.documents);
        EXPECT_EQ(t.index.child(copy, "kept.txt").has_value(), true);
    }
    {
        Tree t;
        const size_t before = t.index.count();
        t.index.graft(FileIndex(), t.ann, true);
        EXPECT_EQ(t.index.count(), before);
    }
}

TEST(Edits, LeanGraftLeavesOutWhatTheIndexSkips) {
    Tree t;
    t.index.lean = true;
    FileIndex walk;
    const int32_t walkRoot = test::addRoot(walk, "node_modules");
    test::add(walk, {.name = "left-out.js", .in = walkRoot});
    const size_t before = t.index.count();
    t.index.graft(walk, t.documents, true);
    EXPECT_EQ(t.index.count(), before + 1);
}

TEST(Edits, AppendCopyAppliesTheRulesAfresh) {
    Tree t;
    FileIndex other;
    test::addRoot(other);
    const int32_t usr = test::add(other, {.name = "usr", .in = 0, .folder = true, .mtime = 42});
    ASSERT_TRUE(other.flags[static_cast<size_t>(usr)] & EntryFlag::noisy);
    const int32_t copy = t.index.appendCopy(other, usr, t.ann);
    EXPECT_EQ(t.index.flags[static_cast<size_t>(copy)], EntryFlag::folder);
    EXPECT_EQ(t.index.mtime[static_cast<size_t>(copy)], 42u);
}

TEST(Edits, CompactionDropsDeletedEntriesAndRenumbers) {
    Tree t;
    t.index.remove(t.modules);
    t.index.remove(t.invalid);
    const FileIndex compact = t.index.compacted();

    EXPECT_EQ(compact.count(), t.index.count() - 4);
    EXPECT_EQ(compact.deletedCount, 0);
    EXPECT_EQ(t.livePaths(compact), t.livePaths(t.index));
    EXPECT_EQ(compact.name(0), "disk");
    // Children of each folder get consecutive ids, and the child lists are reversed.
    EXPECT_THAT(compact.children(0), ElementsAre(2, 1));
    EXPECT_EQ(compact.path(1), "/System");
    EXPECT_EQ(compact.path(2), "/Users");
    EXPECT_EQ(compact.nameCount(*FileIndex(compact).lookup("/Users/ann/Documents/a.txt")), 1u);
    for (size_t i = 1; i < compact.count(); ++i) EXPECT_LT(compact.parent[i], static_cast<int32_t>(i));
}

// Names are counted on the first ask; from then on appends keep the counts current, and a copy,
// a compaction or a read of the saved file counts the same.
TEST(Edits, NameCountsTakenOnFirstUseFollowLaterAppends) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t twin = test::add(index, {.name = "twin", .in = root});
    EXPECT_EQ(index.nameCount(twin), 1u);
    test::add(index, {.name = "Twin", .in = root});
    EXPECT_EQ(index.nameCount(twin), 2u);
    const FileIndex copy = index;
    EXPECT_EQ(copy.nameCount(twin), 2u);
    EXPECT_EQ(index.compacted().nameCount(1), 2u);
    const auto read = FileIndex::deserialize(index.serialize(1));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->first.nameCount(twin), 2u);
}

// An index searched once counts the names it is asked about by a pass over every entry; its
// counts must be those of the table: same lower-case name, deleted entries included, and names
// that share their length and end bytes apart.
TEST(Edits, NamesCountedByAPassEqualTheTable) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t folder = test::add(index, {.name = "docs", .in = root, .folder = true});
    for (const char* name : {"report.pdf", "Report.PDF", "R\xC3\xA9sum\xC3\xA9.pdf", "resume.pdf", "rXport.pdf",
                             "report.pdf", "\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD", "a", "", "docs"})
        test::add(index, {.name = name, .in = folder});
    for (const size_t longName : {size_t{300}, size_t{300}, size_t{256}, size_t{255}})  // the longest share a length
        test::add(index, {.name = std::string(longName, 'x'), .in = folder});
    // Names that differ only in their middle, or share a start or an end, at lengths around the
    // eight and sixteen bytes that the pass reads of each name before hashing it.
    for (const char* name :
         {"quarterly report 2023 final.pdf", "quarterly report 2024 final.pdf", "Quarterly Report 2023 Final.pdf",
          "abcdefg", "abcdefgh", "abcdefgi", "abcdefghi", "bbcdefgh", "abcdefgh.txt.txt", "abcdefgh.txt.txx",
          "abcdefgh_txt.txt", "abcdefgh.txt.txt1"})
        test::add(index, {.name = name, .in = folder});
    index.remove(test::add(index, {.name = "report.pdf", .in = root}));
    test::add(index, {.name = "e", .in = folder});  // a short name at the very end of the buffer

    std::vector<int32_t> ids(index.count());
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(ids.size() - 1 - i);
    FileIndex once = index;
    once.searchedOnce = true;
    const std::vector<uint32_t> byPass = once.nameCounts(ids);
    const std::vector<uint32_t> byTable = index.nameCounts(ids);
    EXPECT_EQ(byPass, byTable);
    EXPECT_EQ(byPass[ids.size() - 1 - 3], 4u);  // report.pdf, twice, Report.PDF and the deleted one
    for (const int32_t id : ids) EXPECT_EQ(once.nameCount(id), index.nameCount(id)) << id;
    const std::vector<uint32_t> every = index.countsOfEveryName();
    ASSERT_EQ(every.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(every[static_cast<size_t>(ids[i])], byTable[i]) << ids[i];

    // A large index is counted in stretches side by side: twins in different stretches add up.
    FileIndex large;
    test::addRoot(large);
    for (int i = 0; i < 300'000; ++i) test::add(large, {.name = "name " + std::to_string(i % 70'001), .in = 0});
    const std::vector<int32_t> asked = {1, 2, 70'001, 70'002, 299'999, 300'000};
    FileIndex largeOnce = large;
    largeOnce.searchedOnce = true;
    EXPECT_EQ(largeOnce.nameCounts(asked), large.nameCounts(asked));
    EXPECT_EQ(largeOnce.nameCounts({1}).front(), 5u);
    const std::vector<uint32_t> everyLarge = large.countsOfEveryName();
    for (const int32_t id : asked) EXPECT_EQ(everyLarge[static_cast<size_t>(id)], large.nameCount(id)) << id;
    EXPECT_EQ(std::count(everyLarge.begin(), everyLarge.end(), 5u), 19'996 * 5);  // names 0 to 19,995
}

TEST(Edits, CompactionRecountsNamesAndRederivesFlags) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t first = test::add(index, {.name = "twin", .in = root});
    test::add(index, {.name = "twin", .in = root});
    index.flags[static_cast<size_t>(first)] |= EntryFlag::noisy;  // a bit the rules would not give
    EXPECT_EQ(index.nameCount(first), 2u);
    const FileIndex compact = index.compacted();
    EXPECT_EQ(compact.nameCount(1), 2u);
    for (size_t i = 1; i < compact.count(); ++i) EXPECT_EQ(compact.flags[i], 0);

    index.remove(first);
    EXPECT_EQ(index.compacted().nameCount(1), 1u);
}

// The compaction copies what it can instead of deriving it again; whatever it copies must equal
// what plain appends in the same order give, for a live index and for one read back from a file.
TEST(Edits, CompactionGivesTheArraysOfPlainAppends) {
    Tree t;
    for (const char* name : {"R\xC3\xA9sum\xC3\xA9.pdf", "Re\xCC\x81sume\xCC\x81.pdf", "\xC4\xB0stanbul",
                             "\xEF\xBC\xA1"
                             "BC",
                             "Photos Backup", "Tool.APP", "\xFF\xFE"})
        test::add(t.index, {.name = name,
                            .in = t.documents,
                            .folder = std::string_view(name) != "\xEF\xBC\xA1"
                                                                "BC",
                            .size = 7,
                            .mtime = 8});
    test::add(t.index, {.name = "link", .in = t.ann, .link = true, .size = 3, .mtime = 4});
    t.index.remove(t.pkg);
    for (bool lean : {false, true}) {
        t.index.lean = lean;
        auto read = FileIndex::deserialize(t.index.serialize(1));
        ASSERT_TRUE(read.has_value());
        read->first.lean = lean;
        for (const FileIndex* source : {&t.index, &read->first}) {
            const FileIndex compact = source->compacted();
            FileIndex plain;
            plain.lean = lean;
            for (size_t i = 0; i < compact.count(); ++i) {
                test::add(plain, {.name = compact.name(static_cast<int64_t>(i)),
                                  .in = compact.parent[i],
                                  .folder = compact.isFolder(static_cast<int64_t>(i)),
                                  .link = (compact.flags[i] & EntryFlag::link) != 0,
                                  .size = compact.size[i],
                                  .mtime = compact.mtime[i]});
            }
            EXPECT_EQ(compact.parent, plain.parent);
            EXPECT_EQ(compact.firstChild, plain.firstChild);
            EXPECT_EQ(compact.nextSibling, plain.nextSibling);
            EXPECT_EQ(compact.flags, plain.flags);
            EXPECT_EQ(compact.size, plain.size);
            EXPECT_EQ(compact.mtime, plain.mtime);
            EXPECT_EQ(compact.nameOff, plain.nameOff);
            EXPECT_EQ(compact.names, plain.names);
            EXPECT_EQ(compact.lowerOff, plain.lowerOff);
            EXPECT_EQ(compact.lower, plain.lower);
            for (size_t i = 0; i < compact.count(); ++i)
                EXPECT_EQ(compact.nameCount(static_cast<int64_t>(i)), plain.nameCount(static_cast<int64_t>(i))) << i;
        }
    }
}

TEST(Edits, CompactionOfARemovedTreeKeepsOnlyTheRoot) {
    Tree t;
    t.index.remove(t.users);
    t.index.remove(t.system);
    const FileIndex compact = t.index.compacted();
    EXPECT_EQ(compact.count(), 1u);
    EXPECT_EQ(compact.parent[0], -1);
    EXPECT_TRUE(FileIndex().compacted().count() == 0);
}

TEST(Edits, LeanCompactionDropsSkippedContents) {
    Tree t;
    t.index.lean = true;
    const FileIndex compact = t.index.compacted();
    EXPECT_TRUE(compact.lean);
    FileIndex probe = compact;
    EXPECT_TRUE(probe.lookup("/Users/ann/node_modules").has_value());
    EXPECT_FALSE(probe.lookup("/Users/ann/node_modules/pkg").has_value());
    EXPECT_TRUE(probe.lookup("/System/Applications/Maps.app").has_value());
    EXPECT_FALSE(probe.lookup("/System/Applications/Maps.app/Contents").has_value());
    EXPECT_TRUE(probe.lookup("/Users/ann/Documents/a.txt").has_value());
}

// Every entry as the callers of a loaded index see it, by path: its flags, size, time, name count
// and the names of its children. Two indexes with the same map differ at most in their ids.
std::map<std::string, std::string> entriesByPath(const FileIndex& index) {
    std::map<std::string, std::string> entries;
    for (size_t i = 0; i < index.count(); ++i) {
        const auto id = static_cast<int32_t>(i);
        std::vector<std::string> children;
        for (const int32_t child : index.children(id)) children.emplace_back(index.name(child));
        std::sort(children.begin(), children.end());
        std::string entry = std::to_string(index.flags[i]) + " " + std::to_string(index.size[i]) + " " +
                            std::to_string(index.mtime[i]) + " " + std::to_string(index.nameCount(id)) + " |";
        for (const std::string& child : children) entry += " " + child;
        entries[index.path(id)] = entry;
    }
    return entries;
}

// A loader keeps a read index as it is when compacting it would drop nothing, and compacts it
// otherwise: read either way, it must keep the file's arrays exactly where the compaction keeps
// every entry, and always agree with the compaction on every entry.
TEST(Edits, LoadersKeepTheReadIndexExactlyWhereCompactingDropsNothing) {
    const struct {
        const char* what;
        bool lean;
        std::function<void(Tree&)> edit;
        bool keepsEverything;
    } cases[] = {
        {"a tree as appended", false, [](Tree&) {}, true},
        {"a tree appended after a compaction", false,
         [](Tree& t) {
             t.index = t.index.compacted();
             test::add(t.index, {.name = "late.txt", .in = 2, .size = 1, .mtime = 2});
         },
         true},
        {"a lean tree holding nothing below skipped folders", true,
         [](Tree& t) {
             t.index.lean = true;
             t.index = t.index.compacted();
         },
         true},
        {"a tree built in full, loaded lean", true, [](Tree&) {}, false},
        {"a deleted entry", false, [](Tree& t) { t.index.remove(t.invalid); }, false},
        {"a second root", false, [](Tree& t) { test::addRoot(t.index, "other"); }, false},
        {"an entry left out of its parent's list", false,
         [](Tree& t) { t.index.firstChild[static_cast<size_t>(t.documents)] = t.a; }, false},
        {"a root linked from another root", false,
         [](Tree& t) {
             const int32_t other = test::addRoot(t.index, "other");
             t.index.nextSibling[static_cast<size_t>(other)] = t.root;
         },
         false},
        // As many links as entries below the root, but two of them into one entry.
        {"an entry left out of its parent's list, linked into it", false,
         [](Tree& t) {
             const int32_t late = test::add(t.index, {.name = "late.txt", .in = t.documents, .size = 1, .mtime = 2});
             t.index.firstChild[static_cast<size_t>(t.documents)] = t.index.nextSibling[static_cast<size_t>(late)];
         },
         false},
    };
    test::TempDir dir;
    const std::string file = (dir / "index.bin").string();
    for (const auto& c : cases) {
        Tree t;
        c.edit(t);
        test::writeFile(file, t.index.serialize(1));
        auto read = FileIndex::readFile(file);
        ASSERT_TRUE(read.has_value()) << c.what;
        read->first.lean = c.lean;
        const FileIndex compact = read->first.compacted();
        for (const auto reading : {FileIndex::Reading::copied, FileIndex::Reading::mapped}) {
            const auto loaded = FileIndex::readForLoading(file, c.lean, reading);
            ASSERT_TRUE(loaded.has_value()) << c.what;
            EXPECT_EQ(loaded->second, 1u) << c.what;
            EXPECT_EQ(loaded->first.lean, c.lean) << c.what;
            EXPECT_EQ(
                loaded->first.parent == read->first.parent && loaded->first.nextSibling == read->first.nextSibling,
                c.keepsEverything)
                << c.what;
            EXPECT_EQ(entriesByPath(loaded->first), entriesByPath(compact)) << c.what;
        }
    }
}

// A large index is read in stretches side by side; an entry missing from a list in any stretch
// still tells.
TEST(Edits, LoadersKeepALargeReadIndexExactlyWhereCompactingDropsNothing) {
    FileIndex large;
    const int32_t root = test::addRoot(large);
    int32_t folder = root;
    for (int i = 0; i < 300'000; ++i) {
        if (i % 1000 == 0)
            folder = test::add(large, {.name = "folder " + std::to_string(i), .in = root, .folder = true});
        test::add(large, {.name = "file " + std::to_string(i), .in = folder});
    }
    test::TempDir dir;
    const std::string file = (dir / "index.bin").string();
    test::writeFile(file, large.serialize(1));
    const auto kept = FileIndex::readForLoading(file, false, FileIndex::Reading::mapped);
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->first.parent.isView()) << "kept as read";
    EXPECT_EQ(kept->first.parent, large.parent);

    const auto lastFolder = static_cast<size_t>(folder);
    large.firstChild[lastFolder] = large.nextSibling[static_cast<size_t>(large.firstChild[lastFolder])];
    test::writeFile(file, large.serialize(1));
    const auto compacted = FileIndex::readForLoading(file, false, FileIndex::Reading::mapped);
    ASSERT_TRUE(compacted.has_value());
    EXPECT_EQ(compacted->first.count(), large.count() - 1) << "the newest file of the last folder left out";
}

}  // namespace
}  // namespace zarvo
