/*
 * Builds real folder trees in temporary folders, walks them with FileIndex::scan or scanInto, and
 * compares the resulting index with what was put on disk, with a second source such as lstat, or
 * with another walk. Most checks go through two helpers that turn the index's parallel arrays into
 * a map or set keyed by path, so the order of a walk matters only where ids and parents are
 * compared. Tests that need mounts or lowered permissions walk in a forked child, which can answer
 * with nothing but its exit status: 77 there means the check cannot run here and becomes a skip.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "index/LivePaths.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// One entry's values from the index's parallel arrays, copied out so that a test can look them up
// by path instead of by id.
struct Seen {
    uint8_t flags;
    // Bytes for a file, 0 for a folder, and the length of the target for a link.
    int64_t size;
    // Seconds since 1970, held to the unsigned 32-bit range: earlier times read 0, later ones
    // 4,294,967,295.
    uint32_t mtime;
};

// Every live entry of a walk by its path below the walk's root.
std::map<std::string, Seen> entries(const FileIndex& index) {
    // The path is the key, so two entries with the same path fold into one here. A test that must
    // notice an entry recorded twice has to compare index.count() as well.
    std::map<std::string, Seen> seen;
    for (size_t id = 0; id < index.count(); ++id)
        seen[index.path(static_cast<int64_t>(id))] = {index.flags[id], index.size[id], index.mtime[id]};
    return seen;
}

// A sorted set, so comparing it with an expected one says nothing about the order of the walk, and
// it folds duplicates just as entries() does.
std::set<std::string> paths(const FileIndex& index) {
    std::set<std::string> all;
    for (const auto& [path, seen] : entries(index)) all.insert(path);
    return all;
}

// Sets the time of a link itself, not of its target. The assertion leaves only this helper: a
// failure is recorded, but the calling test goes on. Call it after the last change to the path,
// since writing a file, or adding an entry to a folder, moves the time again.
void setMtime(const fs::path& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The tree has one of each kind: filled, nested and empty folders, a file with contents and one
// without, a link to a folder, a link to nothing, and a fifo that is none of these. Had the link
// to docs been followed, paths such as "/docs-link/report.pdf" would turn up and break the exact
// comparison of the nine paths.
TEST(Walk, RecordsFoldersFilesAndLinksWithoutFollowingLinks) {
    TempDir dir;
    const fs::path root = dir / "tree";
    writeFile(root / "docs/report.pdf", "12345");
    writeFile(root / "docs/deep/notes.txt", "");
    fs::create_directory(root / "empty");
    fs::create_directory_symlink(root / "docs", root / "docs-link");
    fs::create_symlink(root / "nowhere", root / "dangling");
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
    setMtime(root / "docs/report.pdf", 1'700'000'000);

    const FileIndex index = FileIndex::scan(root.string(), {}, false);
    const auto seen = entries(index);
    EXPECT_EQ(paths(index),
              (std::set<std::string>{"/", "/docs", "/docs/report.pdf", "/docs/deep", "/docs/deep/notes.txt", "/empty",
                                     "/docs-link", "/dangling", "/pipe"}));
    EXPECT_EQ(index.name(0), "tree");
    // The root has no parent, which is stored as -1. That is why the loop over parents below
    // starts at id 1.
    EXPECT_EQ(index.parent[0], -1);
    EXPECT_TRUE(seen.at("/docs").flags & EntryFlag::folder);
    EXPECT_EQ(seen.at("/docs").size, 0);
    EXPECT_EQ(seen.at("/docs/report.pdf").size, 5);
    EXPECT_EQ(seen.at("/docs/report.pdf").mtime, 1'700'000'000u);
    // Both bits are masked and compared with the link bit alone, so a link that points to a folder
    // must not carry the folder bit too.
    EXPECT_EQ(seen.at("/docs-link").flags & (EntryFlag::folder | EntryFlag::link), EntryFlag::link);
    EXPECT_EQ(seen.at("/docs-link").size, static_cast<int64_t>((root / "docs").string().size()))
        << "a link's own size is the length of its target";
    EXPECT_EQ(seen.at("/dangling").flags & EntryFlag::link, EntryFlag::link);
    EXPECT_EQ(seen.at("/pipe").flags & EntryFlag::folder, 0);
    // Parents come before their children, and each child finds its parent.
    for (size_t id = 1; id < index.count(); ++id) EXPECT_LT(index.parent[id], static_cast<int32_t>(id));
}

// Enough entries for the status to be taken in several batches on several threads.
TEST(Walk, EveryEntryCarriesTheStatusOfItsOwnPath) {
    // Each file gets values that give away a status stored under the wrong entry. File n10 in f3
    // has (10 * 7 + 3) % 50 = 23 bytes and the time 1,000,000 + 130 + 3 = 1,000,133. As the folder
    // number stays below 13, no two files share a time, and neighbours in a folder differ in size
    // too.
    TempDir dir;
    const fs::path root = dir / "big";
    for (int folder = 0; folder < 6; ++folder) {
        for (int i = 0; i < 900; ++i) {
            const fs::path file = root / ("f" + std::to_string(folder)) / ("n" + std::to_string(i));
            writeFile(file, std::string(static_cast<size_t>((i * 7 + folder) % 50), 'x'));
            setMtime(file, 1'000'000 + i * 13 + folder);
        }
        fs::create_symlink("n1", root / ("f" + std::to_string(folder)) / "link");
        // Comes after the files and the link are made, because each new entry in a folder sets
        // that folder's time to now.
        setMtime(root / ("f" + std::to_string(folder)), 2'000'000 + folder);
    }
    const FileIndex index = FileIndex::scan(root.string(), {}, false);
    // One root, and for each of the 6 folders the folder itself, 900 files and a link: 5,413
    // entries. It is an assertion because the loop below would pass on an index that lacks some of
    // them.
    ASSERT_EQ(index.count(), 1u + 6 * (1 + 900 + 1));
    for (size_t id = 1; id < index.count(); ++id) {
        // Paths in the index start with "/" below the walk's root, so putting the root's own path
        // in front gives the path on disk.
        const std::string path = root.string() + index.path(static_cast<int64_t>(id));
        struct stat status {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
        const bool folder = S_ISDIR(status.st_mode), link = S_ISLNK(status.st_mode);
        // lstat gives a folder a size of its own that depends on the file system; the index stores
        // 0 instead.
        EXPECT_EQ(index.size[id], folder ? 0 : status.st_size) << path;
        EXPECT_EQ(index.mtime[id], static_cast<uint32_t>(status.st_mtim.tv_sec)) << path;
        EXPECT_EQ((index.flags[id] & EntryFlag::folder) != 0, folder) << path;
        EXPECT_EQ((index.flags[id] & EntryFlag::link) != 0, link) << path;
    }
}

// Many small folders at many depths: the folders are listed ahead of the walk on several threads,
// and every entry on disk must still come out once, below its own parent.
TEST(Walk, AWideAndDeepTreeComesOutWholeWithEachEntryBelowItsParent) {
    TempDir dir;
    const fs::path root = dir / "wide";
    std::vector<fs::path> folders{root};
    fs::create_directory(root);
    // The list grows while it is walked, which makes the tree breadth first. It is read by index
    // because push_back may move the elements and would leave an iterator or reference dangling.
    // Each folder handled adds three folders and three files; after 500 of them the list holds 1 +
    // 3 * 500 = 1,501 folders and the loop stops, for 3,001 entries with the 1,500 files.
    for (size_t f = 0; f < folders.size() && folders.size() < 1500; ++f) {
        for (int i = 0; i < 3; ++i) {
            const fs::path sub = folders[f] / ("d" + std::to_string(i));
            fs::create_directory(sub);
            folders.push_back(sub);
            writeFile(folders[f] / ("file" + std::to_string(i) + ".txt"), std::string(static_cast<size_t>(i), 'x'));
        }
    }
    // The iterator below does not yield the folder it starts from, so the root's path is put in by
    // hand.
    std::set<std::string> onDisk = {"/"};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        onDisk.insert("/" + fs::relative(entry.path(), root).string());

    // Several runs over the same tree, since the timing of the threads can differ from one to the
    // next. The count is compared first, because the set of paths would hide an entry that came
    // out twice.
    for (int run = 0; run < 3; ++run) {
        const FileIndex index = FileIndex::scan(root.string(), {}, false);
        ASSERT_EQ(index.count(), onDisk.size());
        EXPECT_EQ(paths(index), onDisk);
        for (size_t id = 1; id < index.count(); ++id) {
            const int32_t up = index.parent[id];
            ASSERT_LT(up, static_cast<int32_t>(id));
            // Looks from the parent down as well: parent[] and children() are two views of the
            // same tree and must agree on each entry.
            const auto siblings = index.children(up);
            EXPECT_NE(std::find(siblings.begin(), siblings.end(), static_cast<int32_t>(id)), siblings.end());
        }
    }
}

// Counts the entries of /proc/self/fd. The iterator holds a descriptor of its own while it reads
// and so counts itself, by the same amount on each call: compare two results with each other, and
// do not take one as an exact number.
size_t openDescriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The paths below a walk's root of folders nested as makeDeepFolders nests them, the root being
// the folder at level `from` (0 for the top they were made in).
std::set<std::string> deepPaths(const std::vector<std::string>& names, size_t from) {
    // Each level k adds a folder names[k] that holds file<k+1>.txt. With from = 30 the root is the
    // folder names[29], so its own file is /file30.txt, and the first folder below it holds
    // file31.txt. For 40 names that makes 1 + 1 + 2 * 10 = 22 paths; from = 0 has no file beside
    // the root and gives 1 + 2 * 40 = 81.
    std::set<std::string> expected = {"/"};
    if (from > 0) expected.insert("/file" + std::to_string(from) + ".txt");
    std::string path;
    for (size_t k = from; k < names.size(); ++k) {
        path += "/" + names[k];
        expected.insert(path);
        expected.insert(path + "/file" + std::to_string(k + 1) + ".txt");
    }
    return expected;
}

// Paths far beyond PATH_MAX: every folder is listed whatever its depth, a walk can start at such
// a folder, and no folder kept open for its children outlives the walk, even when more folders
// than the walk keeps open wait below long paths.
TEST(Walk, FoldersDeeperThanTheLongestPathAreWalkedWhole) {
    TempDir dir;
    const std::vector<std::string> names = test::makeDeepFolders(dir / "deep", 40, 200);
    ASSERT_EQ(names.size(), 40u);
    std::string level30 = (dir / "deep").string();
    for (size_t k = 0; k < 30; ++k) level30 += "/" + names[k];
    // Makes sure that the second case really starts from a root path longer than PATH_MAX; with
    // shorter names it would pass without testing that.
    ASSERT_GT(level30.size(), size_t{PATH_MAX});

    const std::vector<std::string> spine = test::makeDeepFolders(dir / "fan", 19, 200);
    std::string bottom = (dir / "fan").string();
    for (const std::string& name : spine) bottom += "/" + name;
    std::set<std::string> fanPaths = deepPaths(spine, 0);
    std::string spinePath;
    for (const std::string& name : spine) spinePath += "/" + name;
    // At the bottom of the spine lie 300 sibling folders, each with one inner folder and a file in
    // it. Padding with "x" brings each name to 200 bytes and keeps the names distinct, as the
    // number always ends before the first "x".
    for (int i = 0; i < 300; ++i) {
        std::string fan = "fan" + std::to_string(i);
        fan.resize(200, 'x');
        const std::vector<std::string> inner = test::makeDeepFolders(bottom + "/" + fan, 1, 200, "inner");
        ASSERT_EQ(inner.size(), 1u);
        fanPaths.insert(spinePath + "/" + fan);
        fanPaths.insert(spinePath + "/" + fan + "/" + inner[0]);
        fanPaths.insert(spinePath + "/" + fan + "/" + inner[0] + "/file1.txt");
    }
    // Two more levels add 2 * 201 bytes, a name and its slash each. The check holds the inner
    // folders to paths of at least PATH_MAX, so that the siblings above them are long paths
    // waiting with children still to be listed.
    ASSERT_GE(bottom.size() + 2 * 201, size_t{PATH_MAX});

    const struct {
        const char* name;
        std::string root;
        std::set<std::string> expected;
    } cases[] = {
        {"from above", (dir / "deep").string(), deepPaths(names, 0)},
        {"from a folder below PATH_MAX", level30, deepPaths(names, 30)},
        {"with more long paths waiting than folders kept open", (dir / "fan").string(), fanPaths},
    };
    // Taken once the trees are built and before the first walk. It is compared again while each
    // index is still alive, so neither the walk nor the index it returns may keep a descriptor.
    const size_t descriptors = openDescriptors();
    for (const auto& c : cases) {
        const FileIndex index = FileIndex::scan(c.root, {}, false);
        EXPECT_EQ(index.count(), c.expected.size()) << c.name;
        EXPECT_TRUE(paths(index) == c.expected) << c.name;  // far too long to print
        EXPECT_EQ(openDescriptors(), descriptors) << c.name;
    }
}

// A walk straight into an index below its real place gives what a walk of its own grafted there
// gives: the same entries in the same order, the same flags and the same name counts. The large
// tree is walked with helper threads, which count its names in several batches.
TEST(Walk, AWalkIntoAnIndexEqualsAGraftedWalk) {
    TempDir dir;
    const fs::path rules = dir / "rules";
    for (const char* file : {"usr/lib/a.so", "node_modules/pkg/index.js", "Library/Caches/c", "build/out.o",
                             "Photos backup/R\xC3\xA9sum\xC3\xA9.pdf", "Photos backup/resume.pdf", ".hidden/x",
                             "App.app/Contents/Info.plist", "docs/report.pdf", "docs/Report.PDF"}) {
        writeFile(rules / file, "12345");
    }
    fs::create_symlink("docs", rules / "link");
    // About 15,000 entries, most names in twenty folders each, some in one.
    const fs::path large = dir / "large";
    for (int folder = 0; folder < 40; ++folder) {
        const fs::path sub = large / ("Folder " + std::to_string(folder % 20)) / std::to_string(folder);
        fs::create_directories(sub);
        for (int i = 0; i < 370; ++i) {
            const std::string name = i % 37 == 0 ? "only-" + std::to_string(folder) + "-" + std::to_string(i)
                                                 : "R\xC3\xA9sum\xC3\xA9 " + std::to_string(i % 185) + ".txt";
            const int fd = open((sub / name).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    // Builds the same few entries above the walk in each index and returns the id of the folder to
    // walk into. Running the same steps in the same order gives equal ids in each index, which is
    // what allows the arrays to be compared whole further down.
    auto prefix = [](FileIndex& index) {
        const int32_t top = test::addRoot(index);
        const int32_t home = test::add(index, {.name = "home", .in = top, .folder = true});
        test::add(index, {.name = "resume.pdf", .in = home});  // a name the walk counts again
        return test::add(index, {.name = "ann", .in = home, .folder = true});
    };
    for (const fs::path& root : {rules, large}) {
        FileIndex grafted;
        // The prefix is added while the arguments are worked out, so it is in place before graft()
        // starts. The scan builds an index of its own, so it does not matter which argument comes
        // first.
        grafted.graft(FileIndex::scan(root.string(), {}, false), prefix(grafted), true);
        // Into an index whose names were already counted (the walk adds its own) or not yet.
        for (const bool countedBefore : {false, true}) {
            const std::string which = root.filename().string() + (countedBefore ? ", counted before" : "");
            FileIndex walked;
            const int32_t under = prefix(walked);
            // Asking for a name count is the one thing that sets the two rounds apart, so this is
            // more than a check: without the call both would walk into an index whose names had
            // not been counted.
            if (countedBefore) {
                EXPECT_EQ(walked.nameCount(under), 1u);
            }
            FileIndex::scanInto(walked, under, root.string(), {});
            // An assertion, because the loop at the end uses ids of the walked index to ask the
            // grafted one. The array comparisons after it demand the same order too, not just the
            // same entries.
            ASSERT_EQ(walked.count(), grafted.count()) << which;
            EXPECT_EQ(walked.parent, grafted.parent) << which;
            EXPECT_EQ(walked.flags, grafted.flags) << which;
            EXPECT_EQ(walked.size, grafted.size) << which;
            EXPECT_EQ(walked.mtime, grafted.mtime) << which;
            EXPECT_EQ(walked.names, grafted.names) << which;
            EXPECT_EQ(walked.lower, grafted.lower) << which;
            for (size_t id = 0; id < walked.count(); ++id)
                ASSERT_EQ(walked.nameCount(static_cast<int64_t>(id)), grafted.nameCount(static_cast<int64_t>(id)))
                    << walked.path(static_cast<int64_t>(id)) << " (" << which << ")";
        }
    }

    // The folders of the prefix stay as they are when the root of the walk does not exist; the
    // unchanged count shows that no stray entry was appended for it.
    FileIndex untouched;
    const int32_t under = prefix(untouched);
    const size_t before = untouched.count();
    FileIndex::scanInto(untouched, under, (dir / "missing").string(), {});
    EXPECT_EQ(untouched.count(), before) << "a walk that cannot start appends nothing";
}

TEST(Walk, NameCountsCoverEveryWalkedEntry) {
    TempDir dir;
    const fs::path root = dir / "counts";
    writeFile(root / "a/R\xC3\xA9sum\xC3\xA9.pdf", "");
    writeFile(root / "b/resume.pdf", "");
    writeFile(root / "b/notes.txt", "");
    const FileIndex index = FileIndex::scan(root.string(), {}, false);
    std::map<std::string, uint32_t> counts;
    for (size_t id = 0; id < index.count(); ++id)
        counts[index.path(static_cast<int64_t>(id))] = index.nameCount(static_cast<int64_t>(id));
    // The accented, capitalised name and the plain one count as the same name, and the count spans
    // the whole index: the two files lie in different folders and each reads 2. Folder names are
    // counted as well, as "/a" shows.
    EXPECT_EQ(counts.at("/a/R\xC3\xA9sum\xC3\xA9.pdf"), 2u);
    EXPECT_EQ(counts.at("/b/resume.pdf"), 2u);
    EXPECT_EQ(counts.at("/b/notes.txt"), 1u);
    EXPECT_EQ(counts.at("/a"), 1u);
}

// One or more slashes at the end of the root's path must neither leave the root's name empty nor
// show up in the paths below it. The count is asserted first because path(1) needs a second entry.
TEST(Walk, RootIsNamedAfterItsLastComponent) {
    TempDir dir;
    fs::create_directories(dir / "Photos Backup/2021");
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {(dir / "Photos Backup").string(), "Photos Backup"},
        {(dir / "Photos Backup").string() + "/", "Photos Backup"},
        {(dir / "Photos Backup").string() + "//", "Photos Backup"},
    };
    for (const auto& c : cases) {
        const FileIndex index = FileIndex::scan(c.path, {}, false);
        ASSERT_EQ(index.count(), 2u) << c.path;
        EXPECT_EQ(index.name(0), c.name) << c.path;
        EXPECT_EQ(index.path(1), "/2021") << c.path;
    }
}

TEST(Walk, AWalkThatCannotStartGivesTheEmptyIndex) {
    TempDir dir;
    // A missing folder, an empty path, and a path whose parent is missing too. The empty index
    // still carries the lean mode that was asked for.
    for (const std::string& path : {(dir / "missing").string(), std::string(), (dir / "missing/deeper").string()}) {
        const FileIndex index = FileIndex::scan(path, {}, true);
        EXPECT_EQ(index.count(), 0u) << path;
        EXPECT_TRUE(index.lean);
    }
}

// A count of 1 shows that the link's target was not entered, since inside.txt would add an entry.
// The flags are compared whole rather than masked, so the plain file must have none set and the
// link no other than the link bit.
TEST(Walk, ARootThatIsNoFolderWalksAsItselfAlone) {
    TempDir dir;
    writeFile(dir / "folder/inside.txt", "");
    writeFile(dir / "plain.txt", "x");
    fs::create_directory_symlink(dir / "folder", dir / "folder-link");
    const struct {
        const char* name;
        uint8_t flags;
        int64_t size;
    } cases[] = {
        {"plain.txt", 0, 1},
        // Links are never followed, not even the root's own.
        {"folder-link", EntryFlag::link, static_cast<int64_t>((dir / "folder").string().size())},
    };
    for (const auto& c : cases) {
        const FileIndex index = FileIndex::scan((dir / c.name).string(), {}, false);
        ASSERT_EQ(index.count(), 1u) << c.name;
        EXPECT_EQ(index.name(0), c.name);
        EXPECT_EQ(index.flags[0], c.flags) << c.name;
        EXPECT_EQ(index.size[0], c.size) << c.name;
    }
}

// Unreadable folders need a user that permissions apply to: the walk runs in a child process that
// has given up root. The child exits 77 when it is not root to begin with.
TEST(Walk, UnreadableFoldersAreRecordedOnceWithoutContents) {
    TempDir dir;
    // The other user has to pass through the temporary folder to reach the tree, so it is opened
    // to others first. Of the folders below, only "locked" stays at owner access.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const fs::path root = dir / "r";
    writeFile(root / "open/a.txt", "");
    writeFile(root / "locked/secret.txt", "");
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root / "open", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root / "locked", fs::perms::owner_all);
    const pid_t child = test::forkFlushed();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once setuid has given up root, setgid to another group would be
        // refused.
        if (getuid() != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
        const FileIndex index = FileIndex::scan(root.string(), {}, false);
        const auto found = paths(index);
        const bool subfolder =
            found == std::set<std::string>{"/", "/open", "/open/a.txt", "/locked"} && index.count() == 4;
        // An unreadable root is not the same as a missing one. It can still be looked at through
        // its parent, so the walk records it as a single folder, where a missing root gives no
        // entry at all.
        const FileIndex lockedRoot = FileIndex::scan((root / "locked").string(), {}, false);
        const bool unreadableRoot = lockedRoot.count() == 1 && (lockedRoot.flags[0] & EntryFlag::folder);
        // Expectations that fail in the child would not reach the parent, so the verdict travels
        // as the exit status. _exit also runs no destructors, so the child does not tear down the
        // temporary folder the parent is still using.
        _exit(subfolder && unreadableRoot ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "needs to start as root to drop to another user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Walk, ExtraSkipsKeepTheFolderButNotItsContentsAtAnyDepth) {
    TempDir dir;
    const fs::path root = dir / "r";
    writeFile(root / "a/b/c/d/e/secret.txt", "");
    writeFile(root / "a/b/c/d/kept.txt", "");
    writeFile(root / "private/x.txt", "");
    // Skips are full paths on disk, while the paths looked up below start at the walk's root. The
    // last one names a file, to show that a skip has no effect on it.
    const std::set<std::string> skip = {(root / "a/b/c/d/e").string(), (root / "private").string(),
                                        (root / "a/b/c/d/kept.txt").string()};
    const auto found = paths(FileIndex::scan(root.string(), skip, false));
    EXPECT_TRUE(found.count("/a/b/c/d/e"));
    EXPECT_FALSE(found.count("/a/b/c/d/e/secret.txt"));
    EXPECT_TRUE(found.count("/private"));
    EXPECT_FALSE(found.count("/private/x.txt"));
    EXPECT_TRUE(found.count("/a/b/c/d/kept.txt")) << "only folders are skipped";

    // Here the root is in its own skip list and is walked regardless, while "a/b" beside it still
    // takes effect: the folder stays and "c" below it is gone.
    const auto fromRoot = paths(FileIndex::scan(root.string(), {root.string(), (root / "a/b").string()}, false));
    EXPECT_TRUE(fromRoot.count("/a/b")) << "the walk's root is never skipped";
    EXPECT_FALSE(fromRoot.count("/a/b/c"));
}

TEST(Walk, ModificationTimesAreClampedToUnsigned32Bits) {
    TempDir dir;
    const fs::path root = dir / "times";
    // Both ends are clamped, not wrapped: a plain cast to 32 bits would turn -86,400 into
    // 4,294,880,896. The value 4,294,967,295 is the last that fits and passes unchanged, while
    // 5,000,000,000 is brought down to it.
    const struct {
        const char* name;
        time_t mtime;
        uint32_t stored;
    } cases[] = {
        {"before-1970", -86'400, 0},
        {"epoch", 0, 0},
        {"last-second", 4'294'967'295, 4'294'967'295u},
        {"after-2106", 5'000'000'000, 4'294'967'295u},
    };
    for (const auto& c : cases) {
        writeFile(root / c.name, "");
        setMtime(root / c.name, c.mtime);
    }
    fs::create_directory(root / "old-folder");
    // A time of -1 cast to 32 bits would become the highest value there is, so a stored 0 shows
    // that folders are clamped as files are.
    setMtime(root / "old-folder", -1);
    const auto seen = entries(FileIndex::scan(root.string(), {}, false));
    for (const auto& c : cases) EXPECT_EQ(seen.at(std::string("/") + c.name).mtime, c.stored) << c.name;
    EXPECT_EQ(seen.at("/old-folder").mtime, 0u);
}

TEST(Walk, LeanWalkOfAHomeShapedTreeLeavesOutNoisyContents) {
    TempDir dir;
    const fs::path root = dir / "disk";
    for (const char* file : {"Users/ann/Documents/cv.pdf", "Users/ann/Library/Preferences/a.plist",
                             "Users/ann/Library/Mobile Documents/notes.txt", "Users/ann/project/node_modules/pkg/i.js",
                             "Users/ann/Tool.app/Contents/Info.plist", "Users/ann/.git/config",
                             "Library/Fonts/font.ttf", "System/Applications/Maps.app/Contents/x", "System/Library/y"})
        writeFile(root / file, "");

    const auto lean = paths(FileIndex::scan(root.string(), {}, true));
    const auto full = paths(FileIndex::scan(root.string(), {}, false));
    // A noisy folder keeps its own entry and loses what lies below it, so the rows come mostly in
    // pairs: the folder is in the lean walk, its child is not.
    const struct {
        const char* path;
        bool inLean;
    } cases[] = {
        {"/Users/ann/Documents/cv.pdf", true},
        {"/Users/ann/Library", true},
        {"/Users/ann/Library/Preferences", true},  // a home's Library is walked,
        {"/Users/ann/Library/Preferences/a.plist", false},  // but what it holds is noisy
        {"/Users/ann/Library/Mobile Documents/notes.txt", true},
        {"/Users/ann/project/node_modules", true},
        {"/Users/ann/project/node_modules/pkg", false},
        {"/Users/ann/Tool.app", true},
        {"/Users/ann/Tool.app/Contents", false},
        {"/Users/ann/.git", true},
        {"/Users/ann/.git/config", false},
        {"/Library", true},
        {"/Library/Fonts", false},
        {"/System/Applications/Maps.app", true},
        {"/System/Applications/Maps.app/Contents", false},
        {"/System/Applications", true},
        {"/System/Library", true},
        {"/System/Library/y", false},
    };
    // Each row must also be in the full walk. That way a row expected to be absent from the lean
    // walk cannot pass merely because its path was misspelt or never made.
    for (const auto& c : cases) {
        EXPECT_EQ(lean.count(c.path) == 1, c.inLean) << c.path;
        EXPECT_TRUE(full.count(c.path)) << c.path << " is in a full walk";
    }
}

// The user's own home is walked wherever it lies, whatever the rules for the folders above it (root's
// is /root; a server's homes may lie below /srv or /var): the folders on the way are walked for it
// alone, and every other noisy folder stays out, in the home too. As the application walks the
// disk: the process's root and home.
TEST(Walk, TheUsersOwnHomeIsWalkedWhereverItLies) {
    // With the home at /srv/users/ann, /srv and /srv/users are walked to reach it, so /srv/www and
    // /srv/users/bob appear as folders, but without their contents. With the home at /root nothing
    // leads through /srv, and even /srv/users stays out.
    const struct {
        const char* home;
        std::vector<const char*> walked;
        std::vector<const char*> leftOut;
    } cases[] = {
        {"/root", {"/root/notes/README.md", "/root/.cache"}, {"/root/.cache/pip", "/srv/users", "/usr/share"}},
        {"/srv/users/ann",
         {"/srv/users/ann/Documents/README.md", "/srv/users/bob", "/srv/www"},
         {"/srv/users/bob/secret.txt", "/srv/www/index.html", "/root/notes", "/var/lib"}},
        {"/var/lib/ann", {"/var/lib/ann/README.md", "/var/cache"}, {"/var/cache/apt", "/var/lib/dpkg/status"}},
        {"/tmp/.homes/ann", {"/tmp/.homes/ann/README.md"}, {"/tmp/.homes/bob/README.md", "/tmp/junk/a"}},
        {"/home/ann", {"/home/ann/README.md", "/root"}, {"/root/notes", "/srv/users"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path disk = dir / "disk";
        for (const char* file : {"root/notes/README.md", "root/.cache/pip/wheel", "srv/users/ann/Documents/README.md",
                                 "srv/users/bob/secret.txt", "srv/www/index.html", "var/lib/ann/README.md",
                                 "var/lib/dpkg/status", "var/cache/apt/pkg.deb", "tmp/.homes/ann/README.md",
                                 "tmp/.homes/bob/README.md", "tmp/junk/a", "home/ann/README.md", "usr/share/doc/a"})
            writeFile(disk / file, "");
        // Set before the walk, and for this case alone: the temporary disk plays the part of the
        // process's root, so the home is the disk's path followed by the path the index will use.
        test::ScopedEnv root{"TOVRICK_INDEX_ROOT", disk.string()};
        test::ScopedEnv home{"HOME", (disk.string() + c.home)};

        const FileIndex lean = FileIndex::scan(disk.string(), {}, true);
        const auto walked = paths(lean);
        for (const char* path : c.walked) EXPECT_TRUE(walked.count(path)) << path << " with the home at " << c.home;
        for (const char* path : c.leftOut) EXPECT_FALSE(walked.count(path)) << path << " with the home at " << c.home;
        // Looked up without the disk's path in front, because paths in the index start at the
        // walk's root.
        const auto own = lean.lookup(c.home);
        ASSERT_TRUE(own) << c.home;
        EXPECT_FALSE(lean.flags[static_cast<size_t>(*own)] & EntryFlag::noisy) << c.home << " is the user's own";
        // The live updates watch the home's tree, and the saved index keeps it when it is loaded.
        EXPECT_FALSE(LivePaths::contentsSkipped(c.home)) << c.home;
        const std::string file = (dir / "index.bin").string();
        const auto written = lean.writeFile(file, 1);
        ASSERT_TRUE(written) << written.error();
        const auto loaded = FileIndex::readForLoading(file, true);
        ASSERT_TRUE(loaded);
        // Writing and loading must not drop the home's contents even where it lies below a folder
        // that is otherwise noisy; the loaded index has to show the same paths as the walk.
        EXPECT_EQ(paths(loaded->first), walked) << c.home;
    }
}

TEST(Walk, ProgressIsReportedEveryHundredThousandEntries) {
    TempDir dir;
    const fs::path root = dir / "many";
    // 1 root + 400 folders + 199,599 files = 200,000 entries.
    fs::create_directory(root);
    size_t files = 0;
    for (int folder = 0; folder < 400; ++folder) {
        const fs::path sub = root / std::to_string(folder);
        fs::create_directory(sub);
        // 400 folders of 499 files would make 199,600, one too many, so the second condition ends
        // the last folder at 498 and the total, with root and folders, lands exactly on 200,000.
        for (int i = 0; i < 499 && files < 199'599; ++i, ++files) {
            const int fd = open((sub / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    std::vector<int64_t> reported;
    const FileIndex index =
        FileIndex::scan(root.string(), {}, false, [&](int64_t count) { reported.push_back(count); });
    EXPECT_EQ(index.count(), 200'000u);
    // The second report falls on the very last entry, so a walk that ends on a multiple of 100,000
    // must still report it, and once only.
    EXPECT_EQ(reported, (std::vector<int64_t>{100'000, 200'000}));

    reported.clear();
    // This folder makes a walk of 500 entries, the root included. No report comes below the first
    // 100,000, not even a closing one.
    FileIndex::scan((root / "0").string(), {}, false, [&](int64_t count) { reported.push_back(count); });
    EXPECT_TRUE(reported.empty());
}

// Runs `walk` in a child process with a private mount namespace, so that the mounts it makes are
// never seen outside the test. The child exits 77 when it may not mount.
int inMountNamespace(const std::function<int()>& walk) {
    const pid_t child = test::forkFlushed();
    if (child < 0) return -1;
    if (child == 0) {
        // A new namespace starts as a copy whose mounts may still be shared with the old one.
        // Making everything below "/" private stops later mounts from spreading back. The mounts
        // go away with the child, which leaves the parent free to delete the tree.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        _exit(walk());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, as a failed fork does, so the callers see a failure and
    // not a skip.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Walk, VirtualFileSystemMountPointsAreNotEntered) {
    TempDir dir;
    const fs::path root = dir / "r";
    writeFile(root / "a/file.txt", "");
    fs::create_directories(root / "a/kernel");
    const int result = inMountNamespace([&] {
        if (mount("proc", (root / "a/kernel").c_str(), "proc", 0, nullptr) != 0) return 77;
        const auto found = paths(FileIndex::scan(root.string(), {}, false));
        // The four paths are "/", "/a", "/a/file.txt" and "/a/kernel". Anything listed inside the
        // proc mount would push the number up.
        return found.count("/a/kernel") && found.count("/a/file.txt") && found.size() == 4 ? 0 : 1;
    });
    if (result == 77) GTEST_SKIP() << "no permission to mount here";
    EXPECT_EQ(result, 0) << "the proc mount point stays, its contents do not";
}

// A walk of "/" in a private root: the skip paths are absolute, so only a walk of "/" itself
// meets them where a real disk has them.
TEST(Walk, AWalkOfTheRootKeepsSkippedFoldersWithoutTheirContents) {
    TempDir dir;
    const fs::path root = dir / "disk";
    // Every row is made as a folder, even those that look like files, since only its presence is
    // compared. A row that is false in both walks lies inside a folder skipped in each mode; one
    // that is true only in the full walk lies below a folder that is noisy in the lean one.
    const struct {
        const char* path;
        bool inFull;
        bool inLean;
    } cases[] = {
        {"/dev", true, true},
        {"/dev/disk0", false, false},
        {"/Volumes", true, true},
        {"/Volumes/USB", false, false},
        {"/System/Volumes", true, true},
        {"/System/Volumes/Data", false, false},
        {"/System/Library", true, true},
        {"/System/Library/Fonts", true, false},
        {"/net", true, true},
        {"/net/host", false, false},
        {"/private/var/vm", true, false},
        {"/private/var/vm/swapfile0", false, false},
        {"/private/var/log/system.log", true, false},
        {"/.vol", true, true},
        {"/.vol/1", false, false},
        {"/.MobileBackups", true, true},
        {"/.MobileBackups/2021", false, false},
        {"/sys", true, true},
        {"/sys/kernel", false, false},
        {"/run", true, true},
        {"/run/lock", false, false},
        {"/proc", true, true},
        {"/proc/self", false, false},
        {"/data/kernel", true, true},  // a proc mount where no skip path lies
        {"/data/kernel/self", false, false},
        {"/home/ann/notes.txt", true, true},
        {"/home/ann/Library/Mobile Documents/a.txt", true, true},
        {"/home/ann/dev/tool/main.c", true, true},
        {"/home/ann/Volumes/v/x.txt", true, true},  // the same names deeper down are walked
        {"/Library/Fonts", true, false},
        {"/usr/lib/libc.so", true, false},
        {"/Applications/Tool.app/Contents", true, false},
    };
    for (const auto& c : cases) {
        // Rows inside the two proc mounts are left out because the mounts bring their own entries
        // and would hide anything made there before. The path is joined as text, since the path
        // operator "/" would drop the root in front of an absolute path.
        if (!std::string_view(c.path).starts_with("/proc/") && !std::string_view(c.path).starts_with("/data/kernel/"))
            fs::create_directories(root.string() + c.path);
    }
    const int result = inMountNamespace([&] {
        // Done before the change of root, while the outer paths to the mount points still resolve.
        // The chdir after chroot moves the working folder inside the new root as well.
        if (mount("proc", (root / "proc").c_str(), "proc", 0, nullptr) != 0 ||
            mount("proc", (root / "data/kernel").c_str(), "proc", 0, nullptr) != 0)
            return 77;
        if (chroot(root.c_str()) != 0 || chdir("/") != 0) return 77;
        const FileIndex full = FileIndex::scan("/", {}, false);
        const FileIndex lean = FileIndex::scan("/", {}, true);
        // "/" has no last component, so the root's name is empty, and paths come out as they are
        // on the disk.
        if (full.name(0) != "" || full.parent[0] != -1) return 2;
        const auto inFull = paths(full), inLean = paths(lean);
        int wrong = 0;
        for (const auto& c : cases) {
            if ((inFull.count(c.path) == 1) != c.inFull || (inLean.count(c.path) == 1) != c.inLean) {
                // Printed straight to stderr because the parent learns only the exit status and
                // could not tell which row was wrong.
                std::fprintf(stderr, "%s: full %d lean %d\n", c.path, int(inFull.count(c.path)),
                             int(inLean.count(c.path)));
                ++wrong;
            }
        }
        return wrong == 0 ? 0 : 1;
    });
    if (result == 77) GTEST_SKIP() << "no permission to mount or change the root here";
    EXPECT_EQ(result, 0);
}

TEST(Walk, AFolderThatClosesACycleIsRecordedOnce) {
    TempDir dir;
    const fs::path root = dir / "r";
    writeFile(root / "a/file.txt", "");
    fs::create_directories(root / "a/loop");
    const int result = inMountNamespace([&] {
        // The bind mount makes "loop" the same folder as the walk's root, one of its own
        // ancestors. Were it entered, "/a/loop/a", its file and its inner "loop" would appear as
        // well, and there would be seven paths instead of four.
        if (mount(root.c_str(), (root / "a/loop").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
        const FileIndex index = FileIndex::scan(root.string(), {}, false);
        const auto found = paths(index);
        const auto loop = std::find_if(found.begin(), found.end(), [](const std::string& p) { return p == "/a/loop"; });
        return loop != found.end() && found.size() == 4 ? 0 : 1;
    });
    if (result == 77) GTEST_SKIP() << "no permission to mount here";
    EXPECT_EQ(result, 0) << "the bind mount of the root inside itself is one folder without contents";
}

}  // namespace
}  // namespace zarvo
