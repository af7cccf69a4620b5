#include "platform/EventJournal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/UniqueFd.h"
#include "support/FolderMarksWork.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using test::writeFile;

// Collects the delivered batches; the handler runs on the journal's thread.
class Collector {
public:
    EventJournal::Post post() {
        return [](std::function<void()> task) { task(); };
    }
    EventJournal::Handler handler() {
        return [this](EventJournal::Batch batch) {
            std::lock_guard guard(mutex_);
            batches_.push_back(std::move(batch));
            arrived_.notify_all();
        };
    }
    // Waits until some delivered event satisfies the test; returns every event delivered so far.
    template <typename Test>
    std::vector<FSEvent> waitFor(Test test, std::chrono::milliseconds limit = 30000ms) {
        std::unique_lock guard(mutex_);
        arrived_.wait_for(guard, limit, [&] {
            for (const auto& batch : batches_)
                for (const auto& event : batch)
                    if (test(event)) return true;
            return false;
        });
        return all();
    }
    std::vector<FSEvent> events() {
        std::lock_guard guard(mutex_);
        return all();
    }
    std::vector<EventJournal::Batch> batches() {
        std::lock_guard guard(mutex_);
        return batches_;
    }

private:
    std::vector<FSEvent> all() const {
        std::vector<FSEvent> out;
        for (const auto& batch : batches_) out.insert(out.end(), batch.begin(), batch.end());
        return out;
    }
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<EventJournal::Batch> batches_;
};

// A filter that holds the journal's thread when it meets one folder, until released, so that what
// happens meanwhile waits in the kernel's queue. Declared after the journal, it lets go when it
// goes, so a failed test cannot leave the journal's thread held.
class Gate {
public:
    explicit Gate(std::string folder) : state_(std::make_shared<State>()) { state_->folder = std::move(folder); }
    ~Gate() { release(); }
    EventJournal::Filter filter() {
        return [state = state_](const std::string& folder) {
            if (folder != state->folder) return true;
            std::unique_lock guard(state->mutex);
            state->held = true;
            state->changed.notify_all();
            state->changed.wait(guard, [&] { return state->released; });
            return true;
        };
    }
    bool waitUntilHeld() {
        std::unique_lock guard(state_->mutex);
        return state_->changed.wait_for(guard, 30s, [&] { return state_->held; });
    }
    void release() {
        std::lock_guard guard(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::string folder;
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, released = false;
    };
    std::shared_ptr<State> state_;
};

auto pathIs(const std::string& path) {
    return [path](const FSEvent& event) { return event.path == path; };
}
auto flagged(uint32_t flag) {
    return [flag](const FSEvent& event) { return (event.flags & flag) != 0; };
}
const FSEvent* find(const std::vector<FSEvent>& events, const std::string& path) {
    for (const auto& event : events)
        if (event.path == path) return &event;
    return nullptr;
}

// Built by appending: gcc 12 warns falsely about "x" + std::to_string(i).
std::string numbered(const char* prefix, size_t i) {
    std::string name = prefix;
    name += std::to_string(i);
    return name;
}

EventJournal::Options fast() {
    EventJournal::Options options;
    options.latencySeconds = 0.05;
    return options;
}

// Folders past the inotify budget only: no fanotify mark takes them.
EventJournal::Options fastWithoutMarks(size_t maxWatches) {
    EventJournal::Options options = fast();
    options.maxWatches = maxWatches;
    options.markFolders = false;
    return options;
}

TEST(EventJournal, MergesEventsOfOnePathIntoOneBatchAfterTheLatency) {
    TempDir dir;
    EventJournal journal;  // the real 0.4 s latency
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    Collector got;
    ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
    std::string file = (dir / "note.txt").string();
    auto before = std::chrono::steady_clock::now();
    writeFile(file, "one");
    writeFile(file, "two two");
    auto events = got.waitFor(pathIs(file));
    auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_EQ(got.batches().size(), 1u);
    ASSERT_EQ(events.size(), 2u) << "the file, and its folder whose time changed";
    const FSEvent* folder = find(events, dir.str());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->flags, EventFlag::itemInodeMetaMod | EventFlag::itemIsDir);
    events = {*find(events, file)};
    EXPECT_EQ(events[0].flags & (EventFlag::itemCreated | EventFlag::itemModified | EventFlag::itemIsFile),
              EventFlag::itemCreated | EventFlag::itemModified | EventFlag::itemIsFile);
    EXPECT_GE(waited, 350ms);
}

// Each operation on the disk, with the flags its events must carry and those they must not.
TEST(EventJournal, OperationsOnTheDiskCarryTheirFlags) {
    using namespace EventFlag;
    using Ops = std::function<void(const fs::path&)>;
    struct Expected {
        const char* path;  // relative to the watched root; "" for the root itself
        uint32_t wanted, unwanted;
    };
    struct Case {
        const char* name;
        Ops before, operation;
        std::vector<Expected> expected;
        bool onTheRoot = false;  // only where the folder is the journal's root
    };
    const Ops none = [](const fs::path&) {};
    const Case cases[] = {
        {"a file created",
         none,
         [](const fs::path& r) { writeFile(r / "new.txt", "n"); },
         {{"new.txt", itemCreated | itemIsFile, itemIsDir | itemIsSymlink}}},
        {"a folder created",
         none,
         [](const fs::path& r) { fs::create_directory(r / "d"); },
         {{"d", itemCreated | itemIsDir, itemIsFile | itemIsSymlink}, {"", itemInodeMetaMod | itemIsDir, 0}}},
        {"a link created",
         none,
         [](const fs::path& r) { fs::create_symlink("nowhere", r / "l"); },
         {{"l", itemCreated | itemIsSymlink, itemIsFile | itemIsDir}}},
        {"a file written",
         [](const fs::path& r) { writeFile(r / "f.txt", "f"); },
         [](const fs::path& r) { writeFile(r / "f.txt", "longer"); },
         {{"f.txt", itemModified | itemIsFile, itemCreated | itemRemoved | itemRenamed}}},
        {"a file's permissions changed",
         [](const fs::path& r) { writeFile(r / "f.txt", "f"); },
         [](const fs::path& r) { fs::permissions(r / "f.txt", fs::perms::owner_read); },
         {{"f.txt", itemInodeMetaMod | itemIsFile, itemModified | itemCreated | itemRemoved}}},
        {"a file removed",
         [](const fs::path& r) { writeFile(r / "f.txt", "f"); },
         [](const fs::path& r) { fs::remove(r / "f.txt"); },
         {{"f.txt", itemRemoved | itemIsFile, itemCreated | itemIsDir}, {"", itemInodeMetaMod | itemIsDir, 0}}},
        {"a folder removed",
         [](const fs::path& r) { fs::create_directory(r / "d"); },
         [](const fs::path& r) { fs::remove(r / "d"); },
         {{"d", itemRemoved | itemIsDir, itemIsFile | itemCreated}}},
        {"a file renamed",
         [](const fs::path& r) { writeFile(r / "a.txt", "a"); },
         [](const fs::path& r) { fs::rename(r / "a.txt", r / "b.txt"); },
         {{"a.txt", itemRenamed | itemIsFile, itemCreated | itemRemoved},
          {"b.txt", itemRenamed | itemIsFile, itemCreated | itemRemoved}}},
        {"a link renamed keeps its type",
         [](const fs::path& r) { fs::create_symlink("nowhere", r / "l"); },
         [](const fs::path& r) { fs::rename(r / "l", r / "m"); },
         {{"m", itemRenamed | itemIsSymlink, itemIsFile}}},
        {"a folder renamed",
         [](const fs::path& r) { fs::create_directory(r / "d"); },
         [](const fs::path& r) { fs::rename(r / "d", r / "e"); },
         {{"d", itemRenamed | itemIsDir, itemIsFile}, {"e", itemRenamed | itemIsDir, itemIsFile}}},
        {"the watched root removed",
         none,
         [](const fs::path& r) { fs::remove(r); },
         {{"", rootChanged | itemIsDir, mustScanSubDirs}},
         true},
    };
    // Each also in a folder that a fanotify mark watches, past the one inotify watch of its parent.
    for (const bool marked : {false, true}) {
        if (marked && !test::folderMarksWork()) {
            std::printf("fanotify marks are not available here: the marked cases are left out\n");
            continue;
        }
        for (const Case& c : cases) {
            if (marked && c.onTheRoot) continue;
            SCOPED_TRACE(std::string(c.name) + (marked ? ", marked" : ""));
            TempDir dir;
            const fs::path root = dir / "root";
            fs::create_directory(root);
            c.before(root);
            EventJournal::Options options = fast();
            if (marked) options.maxWatches = 1;
            EventJournal journal(options);
            ASSERT_TRUE(journal.watch({(marked ? dir.path() : root).string()}, nullptr));
            if (marked) {
                ASSERT_GE(journal.markCount(), 1u);
            }
            Collector got;
            ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
            c.operation(root);
            for (const Expected& e : c.expected) {
                const std::string path = *e.path ? (root / e.path).string() : root.string();
                const auto events = got.waitFor(
                    [&](const FSEvent& event) { return event.path == path && (event.flags & e.wanted) == e.wanted; });
                const FSEvent* event = nullptr;
                for (const FSEvent& candidate : events)
                    if (candidate.path == path && (candidate.flags & e.wanted) == e.wanted) event = &candidate;
                ASSERT_NE(event, nullptr) << path;
                EXPECT_EQ(event->flags & e.unwanted, 0u) << path << " flags " << std::hex << event->flags;
            }
        }
    }
}

TEST(EventJournal, IdsIncreaseStrictlyAndStartAboveTheCurrentId) {
    TempDir dir;
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    uint64_t before = journal.currentEventId();
    EXPECT_GT(before, 0u);
    Collector got;
    ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
    for (size_t i = 0; i < 20; ++i) writeFile(dir / numbered("f", i), "x");
    auto events = got.waitFor(pathIs((dir / "f19").string()));
    // A slow writer may spread the files over several batches, each with its own folder event.
    for (size_t i = 0; i < 20; ++i) EXPECT_NE(find(events, (dir / numbered("f", i)).string()), nullptr) << i;
    uint64_t last = before;
    for (const auto& event : events) {
        EXPECT_GT(event.id, last) << event.path;
        last = event.id;
    }
    EXPECT_LE(last, journal.currentEventId());
}

TEST(EventJournal, ReplaysWhatHappenedSinceAnIdThenReportsHistoryDone) {
    TempDir dir;
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    // A delivery seeing the changes tells that the journal has recorded them; the replay below
    // replaces it.
    Collector watcher;
    ASSERT_TRUE(journal.start(0, watcher.post(), watcher.handler()));
    const auto recorded = [&](auto test) { return std::ranges::any_of(watcher.waitFor(test), test); };
    const auto written = [&](const char* name) {
        return [path = (dir / name).string()](const FSEvent& event) {
            return event.path == path && (event.flags & EventFlag::itemModified);
        };
    };
    writeFile(dir / "before.txt", "x");
    ASSERT_TRUE(recorded(written("before.txt")));
    uint64_t since = journal.currentEventId();
    writeFile(dir / "after.txt", "x");
    fs::create_directory(dir / "made");
    ASSERT_TRUE(recorded(written("after.txt")));
    ASSERT_TRUE(recorded(pathIs((dir / "made").string())));

    Collector got;
    ASSERT_TRUE(journal.start(since, got.post(), got.handler()));
    auto events = got.waitFor(flagged(EventFlag::historyDone));
    EXPECT_EQ(find(events, (dir / "before.txt").string()), nullptr);
    ASSERT_NE(find(events, (dir / "after.txt").string()), nullptr);
    const FSEvent* made = find(events, (dir / "made").string());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->flags & EventFlag::itemIsDir);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().flags & EventFlag::historyDone);

    // Live events follow the replay.
    writeFile(dir / "live.txt", "x");
    events = got.waitFor(pathIs((dir / "live.txt").string()));
    EXPECT_NE(find(events, (dir / "live.txt").string()), nullptr);
}

TEST(EventJournal, StartFromNowReportsNoHistory) {
    TempDir dir;
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    const uint64_t before = journal.currentEventId();
    // Moved in, the file makes one event, so that none of its own can still be on the way once
    // the journal has counted one; a file written in place makes several.
    TempDir elsewhere;
    writeFile(elsewhere / "old.txt", "x");
    fs::rename(elsewhere / "old.txt", dir / "old.txt");
    ASSERT_TRUE(test::eventually([&] { return journal.currentEventId() > before; }, 30s));
    Collector got;
    ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
    writeFile(dir / "new.txt", "x");
    auto events = got.waitFor(pathIs((dir / "new.txt").string()));
    EXPECT_EQ(find(events, (dir / "old.txt").string()), nullptr);
    for (const auto& event : events) EXPECT_FALSE(event.flags & EventFlag::historyDone);
}

TEST(EventJournal, RefusesIdsItDidNotIssue) {
    TempDir dir;
    uint64_t earlier;
    {
        EventJournal previous(fast());
        ASSERT_TRUE(previous.watch({dir.str()}, nullptr));
        writeFile(dir / "a", "x");
        ASSERT_TRUE(test::eventually([&] { return previous.currentEventId() > 0; }, 30s));
        earlier = previous.currentEventId();
    }
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    Collector got;
    EXPECT_FALSE(journal.start(earlier, got.post(), got.handler()));
    EXPECT_FALSE(journal.start(journal.currentEventId() + 1000, got.post(), got.handler()));
    EXPECT_TRUE(journal.start(journal.currentEventId(), got.post(), got.handler()));
}

TEST(EventJournal, FolderRenameMovesTheWatchesOfEverythingBelow) {
    TempDir dir;
    fs::create_directories(dir / "a/b/c");
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    EXPECT_EQ(journal.watchCount(), 4u);
    Collector got;
    ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
    fs::rename(dir / "a", dir / "z");
    writeFile(dir / "z/b/c/inside.txt", "x");
    auto events = got.waitFor(pathIs((dir / "z/b/c/inside.txt").string()));
    const FSEvent* from = find(events, (dir / "a").string());
    const FSEvent* to = find(events, (dir / "z").string());
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    EXPECT_TRUE(from->flags & EventFlag::itemRenamed);
    EXPECT_TRUE(to->flags & EventFlag::itemRenamed);
    EXPECT_TRUE(to->flags & EventFlag::itemIsDir);
    ASSERT_NE(find(events, (dir / "z/b/c/inside.txt").string()), nullptr);
    EXPECT_EQ(find(events, (dir / "a/b/c/inside.txt").string()), nullptr);
    EXPECT_EQ(journal.watchCount(), 4u);
}

TEST(EventJournal, FoldersMovedAwayAreNoLongerWatched) {
    TempDir dir, outside;
    fs::create_directories(dir / "tree/a/b");
    fs::create_directories(dir / "stay");
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({(dir / "tree").string()}, nullptr));
    EXPECT_EQ(journal.watchCount(), 3u);
    Collector got;
    ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
    fs::rename(dir / "tree/a", outside / "a");
    writeFile(outside / "a/b/out.txt", "x");
    writeFile(dir / "tree/marker", "x");
    auto events = got.waitFor(pathIs((dir / "tree/marker").string()));
    const FSEvent* away = find(events, (dir / "tree/a").string());
    ASSERT_NE(away, nullptr);
    EXPECT_TRUE(away->flags & EventFlag::itemRenamed);
    for (const auto& event : events) EXPECT_EQ(event.path.find("out.txt"), std::string::npos) << event.path;
    EXPECT_EQ(journal.watchCount(), 1u);
}

TEST(EventJournal, NewFoldersAreWatchedWithWhatTheyAlreadyHold) {
    TempDir dir, outside;
    fs::create_directories(outside / "moved/deep");
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    Collector got;
    ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
    fs::create_directories(dir / "x/y/z");
    writeFile(dir / "x/y/z/f.txt", "x");
    fs::rename(outside / "moved", dir / "moved");
    // The root, x, x/y, x/y/z, moved and moved/deep.
    ASSERT_TRUE(test::eventually([&] { return journal.watchCount() >= 6; }, 30s)) << journal.watchCount();
    writeFile(dir / "moved/deep/g.txt", "x");
    auto events = got.waitFor(pathIs((dir / "moved/deep/g.txt").string()));
    for (const char* path : {"x", "x/y", "x/y/z", "x/y/z/f.txt", "moved", "moved/deep/g.txt"})
        EXPECT_NE(find(events, (dir / path).string()), nullptr) << path;
    EXPECT_EQ(journal.watchCount(), 6u);
}

// A folder the filter refuses gets no watch however it comes: at the setup, created later, moved
// in, renamed from a watched name, or asked for; nothing below it is reported.
TEST(EventJournal, FoldersTheFilterRefusesGetNoWatchHoweverTheyCome) {
    TempDir dir, outside;
    fs::create_directories(dir / "keep/left-out/inner");
    fs::create_directories(dir / "keep/plain/sub");
    fs::create_directories(outside / "left-out-too/inner");
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()},
                              [](const std::string& folder) { return folder.find("/left-out") == std::string::npos; }));
    EXPECT_EQ(journal.watchCount(), 4u) << "the root, keep, keep/plain and keep/plain/sub";
    Collector got;
    ASSERT_TRUE(journal.start(0, got.post(), got.handler()));

    fs::create_directories(dir / "keep/new/left-out/deeper");
    got.waitFor(pathIs((dir / "keep/new").string()));
    fs::rename(outside / "left-out-too", dir / "keep/left-out-too");
    fs::rename(dir / "keep/plain", dir / "keep/left-out-now");
    journal.watchTree((dir / "keep/left-out").string());
    writeFile(dir / "keep/marker.txt", "x");
    got.waitFor(pathIs((dir / "keep/marker.txt").string()));
    EXPECT_EQ(journal.watchCount(), 3u) << "the root, keep and keep/new";

    writeFile(dir / "keep/left-out/inner/hidden.txt", "x");
    writeFile(dir / "keep/new/left-out/deeper/hidden.txt", "x");
    writeFile(dir / "keep/left-out-now/sub/hidden.txt", "x");
    writeFile(dir / "keep/new/seen.txt", "x");
    auto events = got.waitFor(pathIs((dir / "keep/new/seen.txt").string()));
    for (const char* path :
         {"keep/left-out/inner/hidden.txt", "keep/new/left-out/deeper/hidden.txt", "keep/left-out-now/sub/hidden.txt"})
        EXPECT_EQ(find(events, (dir / path).string()), nullptr) << path;
}

TEST(EventJournal, SymbolicLinksAreReportedAsLinksAndNeverFollowed) {
    TempDir dir, target;
    fs::create_directories(target / "sub");
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    Collector got;
    ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
    fs::create_directory_symlink(target.path(), dir / "link");
    auto events = got.waitFor(pathIs((dir / "link").string()));
    const FSEvent* link = find(events, (dir / "link").string());
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->flags & EventFlag::itemIsSymlink);
    EXPECT_FALSE(link->flags & EventFlag::itemIsDir);
    // Returns once every watch asked for before it is set, the link's too if it wrongly had one.
    journal.watchTree(dir.str());
    EXPECT_EQ(journal.watchCount(), 1u);
}

TEST(EventJournal, KeepsWithinItsWatchBudgetAndSaysSoOnce) {
    TempDir dir;
    for (const char* folder : {"a/1", "a/2", "b/1", "b/2"}) fs::create_directories(dir / folder);
    EventJournal journal(fastWithoutMarks(3));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    fs::create_directories(dir / "c/1");
    // Told before the folder is noted as unwatched: a second notice would be out by then.
    const bool noted = test::eventually(
        [&] {
            const std::vector<std::string> unwatched = journal.unwatchedFolders();
            return std::find(unwatched.begin(), unwatched.end(), (dir / "c").string()) != unwatched.end();
        },
        30s);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(noted);
    EXPECT_EQ(journal.watchCount(), 3u);
    EXPECT_NE(said.find("fs.inotify.max_user_watches"), std::string::npos);
    EXPECT_NE(said.find("checked for changes about once a minute"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// A budget too small for every folder goes to the first folders (the home) before the others, and
// within each tree to shallow folders before deep ones, whatever the listing order.
TEST(EventJournal, ShortWatchesGoToTheFirstFoldersThenBreadthFirst) {
    TempDir dir;
    for (const char* folder : {"home/a/a1/a2", "home/b", "home/c", "sys/s1"}) fs::create_directories(dir / folder);
    const struct {
        const char* name;
        bool homeFirst;
        size_t budget;
        std::vector<std::string> unwatched;
    } cases[] = {
        {"home first", true, 5, {"home/a/a1", "sys"}},
        {"no first folder", false, 3, {"home/a", "home/b", "home/c", "sys/s1"}},
        {"budget for all", true, 100, {}},
    };
    for (const auto& c : cases) {
        EventJournal journal(fastWithoutMarks(c.budget));
        testing::internal::CaptureStdout();
        std::vector<std::string> first;
        if (c.homeFirst) first.push_back((dir / "home").string());
        ASSERT_TRUE(journal.watch({dir.str()}, nullptr, first));
        testing::internal::GetCapturedStdout();
        std::vector<std::string> expected;
        for (const std::string& folder : c.unwatched) expected.push_back((dir / folder).string());
        EXPECT_EQ(journal.unwatchedFolders(), expected) << c.name;
        EXPECT_EQ(journal.hasUnwatchedFolders(), !expected.empty()) << c.name;
        EXPECT_EQ(journal.watchCount(), std::min<size_t>(c.budget, 9)) << c.name;
    }
}

// The folders without a watch follow the disk: one made where the budget is spent joins them, one
// removed or moved leaves them under its old name.
TEST(EventJournal, UnwatchedFoldersFollowTheDisk) {
    TempDir dir;
    for (const char* folder : {"home/a/a1", "home/b", "sys/s1"}) fs::create_directories(dir / folder);
    EventJournal journal(fastWithoutMarks(4));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr, {(dir / "home").string()}));
    testing::internal::GetCapturedStdout();
    const auto unwatched = [&](const std::vector<std::string>& folders) {
        std::vector<std::string> paths;
        for (const std::string& folder : folders) paths.push_back((dir / folder).string());
        return test::eventually([&] { return journal.unwatchedFolders() == paths; });
    };
    ASSERT_TRUE(unwatched({"home/a/a1", "sys"}));
    fs::create_directory(dir / "home/b/new");
    EXPECT_TRUE(unwatched({"home/a/a1", "home/b/new", "sys"}));
    fs::rename(dir / "home/a/a1", dir / "home/b/moved");
    EXPECT_TRUE(unwatched({"home/b/moved", "home/b/new", "sys"}));
    fs::remove_all(dir / "home/b");
    EXPECT_TRUE(unwatched({"sys"}));
}

// The marks of this process that the kernel holds, whatever the journal counts.
size_t kernelMarks() {
    size_t marks = 0;
    for (const auto& info : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream lines(info.path());
        for (std::string line; std::getline(lines, line);) marks += line.starts_with("fanotify ino:");
    }
    return marks;
}

// Past the inotify budget, folders get fanotify marks up to theirs; only the rest go without.
TEST(EventJournal, FoldersPastTheWatchesGetMarksThenTheRestGoWithout) {
    if (!test::folderMarksWork()) GTEST_SKIP() << "fanotify marks are not available here";
    TempDir dir;
    for (const char* folder : {"a/1", "a/2", "b/1", "b/2"}) fs::create_directories(dir / folder);
    EventJournal::Options options = fast();
    options.maxWatches = 3;
    options.maxMarks = 3;
    EventJournal journal(options);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(journal.watchCount(), 3u);
    EXPECT_EQ(journal.markCount(), 3u);
    EXPECT_EQ(kernelMarks(), 3u);
    const std::vector<std::string> unwatched = journal.unwatchedFolders();
    ASSERT_EQ(unwatched.size(), 1u);
    EXPECT_EQ(fs::path(unwatched[0]).parent_path().parent_path(), dir.path()) << "the deepest go without";
    EXPECT_NE(said.find("watching 3 folders, half of fs.inotify.max_user_watches, and 3 more with fanotify marks; "
                        "further folders are checked for changes about once a minute"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// A folder with a mark reports what happens in it as one with a watch does, and its mark follows
// it: renamed, moved to where inotify watches, taken out of the watched trees, deleted.
TEST(EventJournal, MarkedFoldersReportTheirChangesAndTheirMarksFollowTheDisk) {
    if (!test::folderMarksWork()) GTEST_SKIP() << "fanotify marks are not available here";
    TempDir dir;
    fs::create_directories(dir / "deep/a/b");
    EventJournal::Options options = fast();
    options.maxWatches = 1;
    EventJournal journal(options);
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    ASSERT_EQ(journal.markCount(), 3u);
    Collector got;
    ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
    const auto reported = [&](const fs::path& path, uint32_t flag) {
        const auto test = [&](const FSEvent& event) { return event.path == path.string() && (event.flags & flag); };
        const auto events = got.waitFor(test);
        return std::any_of(events.begin(), events.end(), test);
    };
    writeFile(dir / "deep/a/b/new.txt", "x");
    EXPECT_TRUE(reported(dir / "deep/a/b/new.txt", EventFlag::itemCreated));
    fs::rename(dir / "deep/a", dir / "deep/z");
    EXPECT_TRUE(reported(dir / "deep/z", EventFlag::itemRenamed));
    fs::remove(dir / "deep/z/b/new.txt");
    EXPECT_TRUE(reported(dir / "deep/z/b/new.txt", EventFlag::itemRemoved)) << "the marks followed the rename";
    fs::create_directory(dir / "deep/z/b/made");
    ASSERT_TRUE(test::eventually([&] { return journal.markCount() == 4; }, 30s)) << journal.markCount();
    writeFile(dir / "deep/z/b/made/inside.txt", "x");
    EXPECT_TRUE(reported(dir / "deep/z/b/made/inside.txt", EventFlag::itemCreated));
    // Moved below the root, which has the one inotify watch: inotify tells of its arrival.
    fs::rename(dir / "deep/z/b", dir / "b");
    ASSERT_TRUE(reported(dir / "b", EventFlag::itemRenamed));
    writeFile(dir / "b/made/moved.txt", "x");
    EXPECT_TRUE(reported(dir / "b/made/moved.txt", EventFlag::itemCreated));
    EXPECT_TRUE(journal.unwatchedFolders().empty());
    journal.unwatchTrees({(dir / "b").string()});
    EXPECT_EQ(journal.markCount(), 2u);
    EXPECT_EQ(kernelMarks(), 2u);
    fs::remove_all(dir / "deep");
    EXPECT_TRUE(test::eventually([&] { return journal.markCount() == 0 && kernelMarks() == 0; }, 30s))
        << journal.markCount() << " " << kernelMarks();
}

// Our own limits: a batch with more distinct paths than it may hold, and a replay older than the
// kept history, both become a must-scan of the root.
TEST(EventJournal, OwnBufferOverflowBecomesMustScanOfTheRoot) {
    TempDir dir;
    EventJournal::Options options = fast();
    options.batchLimit = 10;
    options.historyLimit = 10;
    EventJournal journal(options);
    Gate gate((dir / "gate").string());
    ASSERT_TRUE(journal.watch({dir.str()}, gate.filter()));
    uint64_t since = journal.currentEventId();
    for (size_t i = 0; i < 30; ++i) writeFile(dir / numbered("h", i), "x");
    ASSERT_TRUE(test::eventually([&] { return journal.currentEventId() > since + options.historyLimit; }, 30s))
        << "the history still reaches back to the id";
    Collector replayed;
    ASSERT_TRUE(journal.start(since, replayed.post(), replayed.handler()));
    replayed.waitFor(flagged(EventFlag::historyDone));
    // Events recorded after the start come in later batches.
    const EventJournal::Batch replay = replayed.batches().front();
    ASSERT_EQ(replay.size(), 2u);
    EXPECT_EQ(replay[0].path, dir.str());
    EXPECT_TRUE(replay[0].flags & EventFlag::mustScanSubDirs);
    EXPECT_TRUE(replay[1].flags & EventFlag::historyDone);

    // Held while the files are written, the journal takes them all into one batch.
    Collector live;
    ASSERT_TRUE(journal.start(0, live.post(), live.handler()));
    fs::create_directory(dir / "gate");
    ASSERT_TRUE(gate.waitUntilHeld());
    for (size_t i = 0; i < 30; ++i) writeFile(dir / numbered("l", i), "x");
    gate.release();
    live.waitFor(flagged(EventFlag::mustScanSubDirs));
    const auto batches = live.batches();
    const auto scan = std::find_if(batches.begin(), batches.end(), [](const EventJournal::Batch& batch) {
        return std::any_of(batch.begin(), batch.end(), flagged(EventFlag::mustScanSubDirs));
    });
    ASSERT_NE(scan, batches.end());
    ASSERT_EQ(scan->size(), 1u);
    EXPECT_EQ(scan->front().path, dir.str());
}

size_t kernelQueueLimit(const char* file = "/proc/sys/fs/inotify/max_queued_events") {
    size_t limit = 16384;
    if (FILE* stream = std::fopen(file, "r")) {
        unsigned long value;
        if (std::fscanf(stream, "%lu", &value) == 1) limit = value;
        std::fclose(stream);
    }
    return limit;
}

// The journal's thread is held inside the filter while more events happen than the kernel queues:
// in a folder inotify watches, and in one a fanotify mark watches.
TEST(EventJournal, KernelQueueOverflowBecomesMustScanOfTheRoot) {
    for (const bool marked : {false, true}) {
        if (marked && !test::folderMarksWork()) {
            std::printf("fanotify marks are not available here: the marked case is left out\n");
            continue;
        }
        SCOPED_TRACE(marked ? "marked" : "watched");
        TempDir dir;
        const fs::path filled = marked ? dir / "marked" : dir.path();
        fs::create_directories(filled);
        EventJournal::Options options = fast();
        if (marked) options.maxWatches = 1;
        EventJournal journal(options);
        Gate gate((dir / "gate").string());
        ASSERT_TRUE(journal.watch({dir.str()}, gate.filter()));
        ASSERT_EQ(journal.markCount(), marked ? 1u : 0u);
        Collector got;
        ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
        fs::create_directory(dir / "gate");
        ASSERT_TRUE(gate.waitUntilHeld());
        size_t files =
            (marked ? kernelQueueLimit("/proc/sys/fs/fanotify/max_queued_events") : kernelQueueLimit()) + 1000;
        for (size_t i = 0; i < files; ++i) {
            int fd = creat((filled / numbered("q", i)).c_str(), 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        gate.release();
        // Before it reports, the journal reads the whole kernel queue and the folder's 17,000 entries
        // again: seconds of work for a test at the back of a loaded machine's queue.
        const auto rootScan = [&](const FSEvent& event) {
            return event.path == dir.str() && (event.flags & EventFlag::mustScanSubDirs);
        };
        auto events = got.waitFor(rootScan, 120s);
        // The root's changes read before the overflow may have come in a batch of their own.
        const auto scan = std::find_if(events.begin(), events.end(), rootScan);
        ASSERT_NE(scan, events.end());
        EXPECT_TRUE(scan->flags & EventFlag::kernelDropped);
        // Watching goes on after the overflow.
        writeFile(filled / "after.txt", "x");
        events = got.waitFor(pathIs((filled / "after.txt").string()));
        EXPECT_NE(find(events, (filled / "after.txt").string()), nullptr);
    }
}

// A filter that takes its time over each folder, as a slow disk's setup would, until told to
// hurry, and counts how often it was asked about each.
class SlowFilter {
public:
    explicit SlowFilter(std::chrono::microseconds each) : state_(std::make_shared<State>()) {
        state_->each = each.count();
    }
    EventJournal::Filter filter() {
        return [state = state_](const std::string& folder) {
            if (const int64_t each = state->each) std::this_thread::sleep_for(std::chrono::microseconds(each));
            std::unique_lock guard(state->mutex);
            if (state->held) {
                ++state->waiting;
                state->changed.wait(guard, [&] { return !state->held; });
                --state->waiting;
            }
            ++state->asked[folder];
            ++state->total;
            return true;
        };
    }
    // Keeps the journal's thread inside the filter from its next folder on, so that the kernel's
    // queue fills behind it whatever the pace of the machine.
    void hold() {
        std::lock_guard guard(state_->mutex);
        state_->held = true;
    }
    bool holding() const {
        std::lock_guard guard(state_->mutex);
        return state_->waiting > 0;
    }
    void release() {
        {
            std::lock_guard guard(state_->mutex);
            state_->held = false;
        }
        state_->changed.notify_all();
    }
    size_t asked(const std::string& folder) const {
        std::lock_guard guard(state_->mutex);
        const auto found = state_->asked.find(folder);
        return found == state_->asked.end() ? 0 : found->second;
    }
    size_t total() const {
        std::lock_guard guard(state_->mutex);
        return state_->total;
    }
    void hurry() { state_->each = 0; }

private:
    struct State {
        std::atomic<int64_t> each{0};  // microseconds
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        size_t waiting = 0;
        std::map<std::string, size_t> asked;
        size_t total = 0;
    };
    std::shared_ptr<State> state_;
};

// A tree of 2^(depth + 1) - 2 folders below `top`, two in each: set up folder by folder, a slow
// filter's time is spread over the setup, and the journal's thread reads the kernel's queue
// between its turns.
size_t makeTree(const fs::path& top, int depth) {
    if (depth == 0) return 0;
    size_t made = 0;
    for (const char* name : {"l", "r"}) {
        fs::create_directories(top / name);
        made += 1 + makeTree(top / name, depth - 1);
    }
    return made;
}

// A setup of the whole tree (the roots watched again) takes long on a slow disk: a request for one
// folder's watches is served before the rest of it, and returns once its own folders are set up.
TEST(EventJournal, ARequestDoesNotWaitForTheSetupOfTheWholeTree) {
    TempDir dir;
    const size_t folders = makeTree(dir / "many", 11);
    fs::create_directories(dir / "asked/inner");
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    SlowFilter slow(500us);
    auto rootsWatched = std::async(std::launch::async, [&] { return journal.watch({dir.str()}, slow.filter()); });
    ASSERT_TRUE(test::eventually([&] { return slow.total() > 0; }, 30s));
    journal.watchTree((dir / "asked").string());
    const size_t askedWhenServed = slow.total();
    EXPECT_GE(slow.asked((dir / "asked/inner").string()), 1u) << "its tree was set up";
    EXPECT_LT(askedWhenServed, folders / 2) << "the request waited for most of the tree";
    slow.hurry();
    EXPECT_TRUE(rootsWatched.get());
    EXPECT_GE(slow.total(), folders);
}

// Each overflow of the kernel's queue loses events, folders made meanwhile among them, so the
// journal sets up the watches of the whole tree again. Overflows that come while it does join that
// setup: the folders it has passed are set up once more after it, and only once.
TEST(EventJournal, OverflowsDuringASetupOfTheTreeJoinIt) {
    TempDir dir;
    const size_t folders = makeTree(dir / "many", 12);
    // Writes to two files in turn: the kernel merges only an event equal to the one queued last.
    const UniqueFd files[] = {UniqueFd(::open((dir / "a.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)),
                              UniqueFd(::open((dir / "b.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644))};
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    Collector got;
    ASSERT_TRUE(journal.start(0, got.post(), got.handler()));
    SlowFilter slow(500us);
    auto rootsWatched = std::async(std::launch::async, [&] { return journal.watch({dir.str()}, slow.filter()); });
    ASSERT_TRUE(test::eventually([&] { return slow.total() > 0; }, 30s));
    const auto overflows = [&] {
        size_t count = 0;
        for (const auto& event : got.events()) count += (event.flags & EventFlag::kernelDropped) != 0;
        return count;
    };
    for (size_t round = 1; round <= 2; ++round) {
        // More changes than the kernel queues, while the journal's thread is held in the setup.
        slow.hold();
        const bool held = test::eventually([&] { return slow.holding(); }, 30s);
        size_t written = 0;
        for (size_t i = 0; held && i < kernelQueueLimit() + 1000; ++i)
            if (::pwrite(files[i % 2].get(), "x", 1, 0) == 1) ++written;
        slow.release();
        ASSERT_TRUE(held) << "the setup never reached the filter in round " << round;
        ASSERT_EQ(written, kernelQueueLimit() + 1000);
        ASSERT_TRUE(test::eventually([&] { return overflows() >= round; }, 60s)) << "overflow " << round;
    }
    ASSERT_LT(slow.total(), folders) << "the setup ended before the overflows: the test proves nothing";
    slow.hurry();
    EXPECT_TRUE(rootsWatched.get());
    // One more setup of the roots now comes after the one setup that the overflows joined.
    ASSERT_TRUE(journal.watch({dir.str()}, slow.filter()));
    EXPECT_EQ(slow.asked((dir / "many").string()), 3u);
}

TEST(EventJournal, StoppedDeliveryRecordsForALaterReplay) {
    TempDir dir;
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    Collector first;
    ASSERT_TRUE(journal.start(0, first.post(), first.handler()));
    journal.stop();
    uint64_t since = journal.currentEventId();
    writeFile(dir / "while-stopped.txt", "x");
    // The file's creation is the first change, and the journal records all it read at once.
    // Recorded with no delivery running: nothing waits to be delivered, and nothing was (a delivery
    // still running would have the change pending, or delivered by the time it no longer is).
    ASSERT_TRUE(test::eventually([&] { return journal.currentEventId() > since; }, 30s));
    EXPECT_FALSE(journal.hasPendingBatch());
    EXPECT_TRUE(first.events().empty());
    Collector second;
    ASSERT_TRUE(journal.start(since, second.post(), second.handler()));
    auto events = second.waitFor(flagged(EventFlag::historyDone));
    EXPECT_NE(find(events, (dir / "while-stopped.txt").string()), nullptr);
}

TEST(EventJournal, ShutdownEndsDeliveryAndLaterCallsAnswerAtOnce) {
    TempDir dir;
    EventJournal journal(fast());
    ASSERT_TRUE(journal.watch({dir.str()}, nullptr));
    Collector collector;
    ASSERT_TRUE(journal.start(0, collector.post(), collector.handler()));
    journal.shutdown();  // returns with the journal's thread ended: nothing is read or delivered after it
    writeFile(dir / "after.txt", "x");
    EXPECT_FALSE(journal.hasPendingBatch());
    EXPECT_TRUE(collector.events().empty());
    EXPECT_FALSE(journal.watch({dir.str()}, nullptr));
    journal.watchTree(dir.str());
    EXPECT_FALSE(journal.start(0, collector.post(), collector.handler()));
    journal.shutdown();
}

// Folders made and removed faster than the journal's thread takes them in (its filter, asked of
// each new folder, takes its time as a slow disk's would) keep the kernel's queue from emptying:
// a quit still ends the journal's reading, and the journal, while the folders keep coming.
TEST(EventJournal, AQuitEndsTheReadingWhileEventsKeepComing) {
    TempDir dir;
    EventJournal journal(fast());
    const EventJournal::Filter slow = [](const std::string&) {
        std::this_thread::sleep_for(200us);
        return true;
    };
    ASSERT_TRUE(journal.watch({dir.str()}, slow));
    std::atomic<bool> stop = false;
    std::vector<std::thread> makers;
    for (int maker = 0; maker < 2; ++maker) {
        makers.emplace_back([&, maker] {
            const fs::path folder = dir / numbered("made-", static_cast<size_t>(maker));
            while (!stop) {
                ::mkdir(folder.c_str(), 0755);
                ::rmdir(folder.c_str());
            }
        });
    }
    const uint64_t before = journal.currentEventId();
    ASSERT_TRUE(test::eventually([&] { return journal.currentEventId() > before + 1000; }, 30s));
    std::promise<void> ended;
    std::future<void> quit = ended.get_future();
    std::thread quitting([&] {
        journal.shutdown();
        ended.set_value();
    });
    const bool quitWhileBusy = quit.wait_for(30s) == std::future_status::ready;
    // A journal still reading ends once the folders stop coming, so that a failure cannot hang.
    stop = true;
    for (std::thread& maker : makers) maker.join();
    quitting.join();
    EXPECT_TRUE(quitWhileBusy);
}

}  // namespace
}  // namespace zarvo
