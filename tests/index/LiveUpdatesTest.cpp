/*
 * Tests how an index kept in memory follows a file tree that changes under it. Most tests build a
 * model over a temporary tree, change the disk, hand a batch of events to the index keeper and
 * then compare the index and the list of changes with what the disk now holds. The event stream
 * stays silent, so what the keeper learns comes from these batches or from direct calls made on
 * its write queue. The order matters: the model must have read the tree before the disk changes,
 * and changes are listed only once the history is marked as done. Further tests cover the
 * verification of the home folder, the watch filter and mounted volumes, the last with real mounts
 * in a child process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "platform/LongPaths.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/HandDrivenModel.h"
#include "support/IndexBuilder.h"
#include "support/SystemNamedTrees.h"
#include "support/TestSupport.h"

namespace zarvo {

// Reaches into the keeper on behalf of the tests. Work on a model's keeper goes through onQueue,
// except observeVolumes and the watch filter, which run on the caller's thread.
struct LiveUpdatesProbe {
    static void handle(AppModel& model, std::vector<FSEvent> batch) {
        onQueue(model, [&](IndexKeeper& keeper) { keeper.handle(batch); });
    }
    static void setHistoryDone(AppModel& model) {
        onQueue(model, [](IndexKeeper& keeper) { keeper.historyDone = true; });
    }
    // The answer is written through a reference to a local variable. That holds because onQueue
    // returns only after the work has run.
    static bool graftMissing(AppModel& model, const std::string& path) {
        bool answer = false;
        onQueue(model, [&](IndexKeeper& keeper) { answer = keeper.graftMissing(path); });
        return answer;
    }
    static void verify(AppModel& model) {
        onQueue(model, [](IndexKeeper& keeper) { keeper.verify(); });
    }
    static uint64_t lastEventId(AppModel& model) {
        uint64_t id = 0;
        onQueue(model, [&](IndexKeeper& keeper) { id = keeper.lastEventId; });
        return id;
    }
    static std::string normalise(std::string path) { return IndexKeeper::normalise(std::move(path)); }
    // Needs neither a model nor the queue: it works on the index handed in and may add folders to
    // it, so a second call with the same index sees what the first one added.
    static std::optional<int32_t> volumeParent(FileIndex& index, const std::string& folder, const std::string& root) {
        return IndexKeeper::volumeParent(index, folder, root);
    }
    // Swaps in a whole index, so that a test can start from a state that a walk of its tree would
    // not give. The swap holds the keeper's lock as well as running on the write queue. The index
    // is moved from, so the caller must not use its own copy afterwards.
    static void install(AppModel& model, FileIndex index) {
        onQueue(model, [&](IndexKeeper& keeper) {
            std::lock_guard guard(keeper.lock);
            keeper.index = std::move(index);
        });
    }
    // Runs the work on the keeper's write queue and waits for it, which lets callers capture
    // locals by reference and read the results at once. Empty work is useful too: it makes the
    // caller wait for its turn on the queue.
    static void onQueue(AppModel& model, const std::function<void(IndexKeeper&)>& work) {
        IndexKeeper& keeper = model.keeper();
        keeper.writeQueue.sync([&] { work(keeper); });
    }
    static void mountVolume(AppModel& m, const std::string& path) {
        onQueue(m, [&](IndexKeeper& keeper) { keeper.mountVolume(path); });
    }
    static void unmountVolume(AppModel& m, const std::string& path) {
        onQueue(m, [&](IndexKeeper& keeper) { keeper.unmountVolume(path); });
    }
    static void refreshVolumes(AppModel& m) {
        onQueue(m, [](IndexKeeper& keeper) { keeper.refreshVolumes(); });
    }
    static void observeVolumes(AppModel& m) { m.keeper().observeVolumes(); }
    // The filter holds a reference to the keeper, so it must not be called after the model is
    // gone. It asks the keeper's own filter each time, so one copy can be kept across a settings
    // change to see whether the answer follows.
    static EventJournal::Filter watchFilter(AppModel& m) {
        return [&keeper = m.keeper()](const std::string& folder) { return keeper.liveFilter_.watches(folder); };
    }
};

namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TempHome;
using test::writeFile;
using Kind = Change::Kind;

// Reports a successful start and then never calls a handler, so no event reaches the keeper behind
// a test's back. The current id is a constant 1, far below the ids that the tests give to their
// own events.
class QuietStream final : public EventStream {
public:
    bool start(const std::vector<std::string>&, uint64_t, SerialQueue&) override { return true; }
    void stop() override {}
    uint64_t currentEventId() const override { return 1; }
};

// A model built from a temporary tree that stands for "/", with an event stream that reports
// nothing: the tests hand it their own batches.
class LiveModel : public ::testing::Test, protected test::HandDrivenModel {
protected:
    AppModel& startModel() {
        return HandDrivenModel::startModel([](EventStream::Handler) { return std::make_unique<QuietStream>(); },
                                           root());
    }
    std::string root() const { return tree.str(); }
    // Takes a path without a leading slash, since it puts one in between. The index spells paths
    // from the tree's root instead: disk("a.txt") is the file that the index knows as "/a.txt".
    std::string disk(const std::string& relative) const { return root() + "/" + relative; }
    // Ids rise by one with each event, starting at 1001, so a later event has a larger id than the
    // earlier ones of the same test.
    FSEvent event(const std::string& relative, uint32_t flags) { return {disk(relative), flags, ++nextId}; }
    // The batch has been handled when the probe returns. Draining the main queue then runs what
    // was posted there, which has to happen before a test looks at the model's changes.
    void handle(std::vector<FSEvent> batch) {
        LiveUpdatesProbe::handle(*model, std::move(batch));
        main.drain();
    }
    // Expects the index's own spelling, with a leading slash and without the temporary tree's path
    // in front.
    bool has(const std::string& path) {
        return model->read([&](const FileIndex& index) { return index.lookup(path).has_value(); });
    }
    // Gives 0 for a path that the index lacks, so a check that a bit is set fails for a missing
    // entry as well as for a wrong one.
    uint8_t flagsOf(const std::string& path) {
        return model->read([&](const FileIndex& index) {
            auto id = index.lookup(path);
            return id ? index.flags[static_cast<size_t>(*id)] : uint8_t{0};
        });
    }
    // Deleted entries keep their place in the index and still count there, so they are subtracted.
    // A comparison before and after thus sees entries that were added or dropped.
    size_t liveCount() {
        return model->read(
            [&](const FileIndex& index) { return index.count() - static_cast<size_t>(index.deletedCount); });
    }

    TempDir tree;
    uint64_t nextId = 1000;
};

using namespace EventFlag;
using Ops = std::function<void(const fs::path& root)>;

// One row of the table below. The first two steps get the tree's path on disk; the batch names
// paths relative to it without a leading slash, while the expected changes and the present and
// absent paths carry one.
struct EventCase {
    const char* name;
    Ops before;  // the tree as the index first sees it
    Ops after;  // what happens on disk before the batch
    std::vector<std::pair<const char*, uint32_t>> batch;
    // Compared as a list, so both the order and repeated entries count. An empty list demands that
    // the batch changes the index, if at all, without telling the user.
    std::vector<std::tuple<Kind, const char*, bool>> changes;  // kind, path, is a folder
    std::vector<const char*> present, absent;
};

void nothing(const fs::path&) {}

TEST_F(LiveModel, EventCasesAgainstARealTree) {
    const EventCase cases[] = {
        {"a file moved to another name",
         [](const fs::path& r) { writeFile(r / "a.txt", "a"); },
         [](const fs::path& r) { fs::rename(r / "a.txt", r / "b.txt"); },
         {{"a.txt", itemRenamed | itemIsFile}, {"b.txt", itemRenamed | itemIsFile}},
         {{Kind::movedAway, "/a.txt", false}, {Kind::movedIn, "/b.txt", false}},
         {"/b.txt"},
         {"/a.txt"}},
        {"a new file whose one event carries create and modify",
         nothing,
         [](const fs::path& r) { writeFile(r / "new.txt", "n"); },
         {{"new.txt", itemCreated | itemModified | itemIsFile}},
         {{Kind::created, "/new.txt", false}},
         {"/new.txt"},
         {}},
        {"a second create for a file this batch added",
         nothing,
         [](const fs::path& r) { writeFile(r / "n.txt", "n"); },
         {{"n.txt", itemCreated | itemIsFile}, {"n.txt", itemCreated | itemIsFile}},
         {{Kind::created, "/n.txt", false}, {Kind::created, "/n.txt", false}},
         {"/n.txt"},
         {}},
        {"a modify after the create in one batch",
         nothing,
         [](const fs::path& r) { writeFile(r / "n.txt", "n"); },
         {{"n.txt", itemCreated | itemIsFile}, {"n.txt", itemModified | itemIsFile}},
         {{Kind::created, "/n.txt", false}, {Kind::modified, "/n.txt", false}},
         {"/n.txt"},
         {}},
        {"a create for a file indexed before the batch",
         [](const fs::path& r) { writeFile(r / "old.txt", "o"); },
         [](const fs::path& r) { writeFile(r / "old.txt", "longer"); },
         {{"old.txt", itemCreated | itemIsFile}},
         {{Kind::modified, "/old.txt", false}},
         {"/old.txt"},
         {}},
        {"a file replaced by a folder of the same name",
         [](const fs::path& r) { writeFile(r / "x", "file"); },
         [](const fs::path& r) {
             // The file has to go first, because writing x/inside.txt needs x to be a folder. The
             // index still holds x as a file when the event comes, so the old entry must give way
             // to a folder with its contents, listed as one creation.
             fs::remove(r / "x");
             writeFile(r / "x/inside.txt", "");
         },
         {{"x", itemCreated | itemIsDir}},
         {{Kind::created, "/x", true}},
         {"/x", "/x/inside.txt"},
         {}},
        {"a link replaced by a file of the same name",
         [](const fs::path& r) { fs::create_symlink("nowhere", r / "l"); },
         [](const fs::path& r) {
             // Without the removal, opening l for writing would follow the link and make the file
             // "nowhere" instead. The index must then drop its link entry and take the plain file
             // as newly created, not as a modification.
             fs::remove(r / "l");
             writeFile(r / "l", "plain");
         },
         {{"l", itemCreated | itemIsFile}},
         {{Kind::created, "/l", false}},
         {"/l"},
         {}},
        {"a deleted file and a deleted folder",
         [](const fs::path& r) {
             writeFile(r / "gone.txt", "");
             writeFile(r / "dir/deep/f.txt", "");
         },
         [](const fs::path& r) {
             // Only the folder's own removal is reported, yet the paths below it must leave the
             // index too. They do so without entries of their own: two events give two changes,
             // although three files and folders below the tree's top level are checked as absent.
             fs::remove(r / "gone.txt");
             fs::remove_all(r / "dir");
         },
         {{"gone.txt", itemRemoved | itemIsFile}, {"dir", itemRemoved | itemIsDir}},
         {{Kind::deleted, "/gone.txt", false}, {Kind::deleted, "/dir", true}},
         {},
         {"/gone.txt", "/dir", "/dir/deep/f.txt"}},
        {"a folder created with contents, then its file",
         nothing,
         [](const fs::path& r) { writeFile(r / "made/sub/f.txt", ""); },
         {{"made", itemCreated | itemIsDir}, {"made/sub/f.txt", itemCreated | itemIsFile}},
         {{Kind::created, "/made", true}, {Kind::created, "/made/sub/f.txt", false}},
         {"/made/sub/f.txt"},
         {}},
        {"a folder moved onto a path the index knows is read again whole",
         [](const fs::path& r) { writeFile(r / "box/old/x.txt", ""); },
         [](const fs::path& r) {
             // Both boxes hold a subfolder called old, so comparing just the top listing would
             // find nothing different. Only reading the folder again all the way down replaces
             // x.txt by y.txt.
             fs::rename(r / "box", r / "box.away");
             writeFile(r / "elsewhere/box/old/y.txt", "");
             fs::rename(r / "elsewhere/box", r / "box");
         },
         {{"box", itemRenamed | itemIsDir}},
         {},
         {"/box/old/y.txt"},
         {"/box/old/x.txt"}},
        {"a path that cannot be read for another reason than absence stays",
         [](const fs::path& r) { writeFile(r / "d/f.txt", ""); },
         [](const fs::path& r) {
             fs::remove_all(r / "d");
             fs::create_symlink("d", r / "d");  // a loop: lstat of d/f.txt fails with ELOOP
         },
         {{"d/f.txt", itemRemoved | itemIsFile}},
         {},
         {"/d/f.txt"},
         {}},
        {"a path below a link to a folder grafts nothing",
         [](const fs::path& r) {
             // On disk link/inner.txt can be reached through the link, so finding the path there
             // is no proof that it belongs in the index. The index holds a link as a single entry,
             // and grafting below it would list the same file twice.
             writeFile(r / "real/inner.txt", "");
             fs::create_directory_symlink(r / "real", r / "link");
         },
         nothing,
         {{"link/inner.txt", itemCreated | itemIsFile}},
         {},
         {"/link"},
         {"/link/inner.txt"}},
        {"a file inside a folder a lean index leaves out",
         [](const fs::path& r) { writeFile(r / "project/node_modules/pkg/a.js", ""); },
         [](const fs::path& r) { writeFile(r / "project/node_modules/pkg/b.js", ""); },
         {{"project/node_modules/pkg/b.js", itemCreated | itemIsFile}},
         {},
         {"/project/node_modules"},
         {"/project/node_modules/pkg", "/project/node_modules/pkg/b.js"}},
        {"a hidden file is listed among all changes only",
         nothing,
         [](const fs::path& r) { writeFile(r / ".secret", ""); },
         {{".secret", itemCreated | itemIsFile}},
         {{Kind::created, "/.secret", false}},
         {"/.secret"},
         {}},
        {"a file renamed in twice in one batch, then created with the rename flag",
         nothing,
         [](const fs::path& r) { writeFile(r / "in.txt", "i"); },
         {{"in.txt", itemRenamed | itemIsFile},
          {"in.txt", itemRenamed | itemIsFile},
          {"in.txt", itemCreated | itemRenamed | itemIsFile}},
         {{Kind::movedIn, "/in.txt", false}, {Kind::movedIn, "/in.txt", false}, {Kind::movedIn, "/in.txt", false}},
         {"/in.txt"},
         {}},
        {"a folder moved away",
         [](const fs::path& r) { writeFile(r / "dir/f.txt", ""); },
         [](const fs::path& r) { fs::remove_all(r / "dir"); },
         {{"dir", itemRenamed | itemIsDir}},
         {{Kind::movedAway, "/dir", true}},
         {},
         {"/dir", "/dir/f.txt"}},
        {"a modify of an indexed file is listed, a metadata change is not",
         [](const fs::path& r) {
             // Both files grow on disk in the same way. The flags alone decide: m.txt comes with
             // itemModified and is listed, a.txt comes with itemInodeMetaMod and is not, though
             // both stay in the index.
             writeFile(r / "m.txt", "m");
             writeFile(r / "a.txt", "a");
         },
         [](const fs::path& r) {
             writeFile(r / "m.txt", "longer");
             writeFile(r / "a.txt", "longer");
         },
         {{"m.txt", itemModified | itemIsFile}, {"a.txt", itemInodeMetaMod | itemIsFile}},
         {{Kind::modified, "/m.txt", false}},
         {"/m.txt", "/a.txt"},
         {}},
        {"a change inside a folder without an item type compares its listing",
         [](const fs::path& r) { writeFile(r / "dir/a.txt", ""); },
         [](const fs::path& r) {
             // The event names only the folder and has no flags at all. The differences come from
             // comparing the folder's listing with its children in the index, and neither the file
             // that went nor the one that came is listed as a change.
             fs::remove(r / "dir/a.txt");
             writeFile(r / "dir/b.txt", "");
         },
         {{"dir", 0}},
         {},
         {"/dir/b.txt"},
         {"/dir/a.txt"}},
        {"a create event for an indexed folder compares its listing",
         [](const fs::path& r) { writeFile(r / "dir/a.txt", ""); },
         [](const fs::path& r) {
             // The folder is already indexed as a folder, so the create flag is no news about the
             // folder itself. Its listing is compared as in the case above, and no creation is
             // listed.
             fs::remove(r / "dir/a.txt");
             writeFile(r / "dir/b.txt", "");
         },
         {{"dir", itemCreated | itemIsDir}},
         {},
         {"/dir/b.txt"},
         {"/dir/a.txt"}},
        {"a metadata change of a folder does not read its listing",
         [](const fs::path& r) { writeFile(r / "dir/a.txt", ""); },
         [](const fs::path& r) { writeFile(r / "dir/c.txt", ""); },
         {{"dir", itemInodeMetaMod | itemIsDir}, {"dir", itemModified | itemIsDir}},
         {},
         {"/dir/a.txt"},
         {"/dir/c.txt"}},
        {"a path that is gone and was never indexed gives nothing",
         nothing,
         nothing,
         {{"ghost.txt", itemRemoved | itemIsFile}, {"ghost", itemRenamed | itemIsDir}},
         {},
         {},
         {"/ghost.txt", "/ghost"}},
        {"a must-scan of a folder the index lacks grafts it without listing it",
         nothing,
         [](const fs::path& r) { writeFile(r / "fresh/sub/f.txt", ""); },
         {{"fresh", mustScanSubDirs | itemIsDir}},
         {},
         {"/fresh/sub/f.txt"},
         {}},
        {"a folder replaced by a file of the same name",
         [](const fs::path& r) { writeFile(r / "x/inside.txt", ""); },
         [](const fs::path& r) {
             // The reverse of the case where a file becomes a folder: the old folder's children
             // must go with it, or they would be left hanging below a plain file.
             fs::remove_all(r / "x");
             writeFile(r / "x", "file");
         },
         {{"x", itemCreated | itemIsFile}},
         {{Kind::created, "/x", false}},
         {"/x"},
         {"/x/inside.txt"}},
        {"a link created to a folder is one entry",
         [](const fs::path& r) { writeFile(r / "real/inner.txt", ""); },
         [](const fs::path& r) { fs::create_directory_symlink(r / "real", r / "ln"); },
         {{"ln", itemCreated | itemIsSymlink}},
         {{Kind::created, "/ln", false}},
         {"/ln"},
         {"/ln/inner.txt"}},
        {"mount and root notices are ignored",
         nothing,
         [](const fs::path& r) { writeFile(r / "m.txt", ""); },
         {{"m.txt", itemCreated | unmount}, {"m.txt", itemCreated | rootChanged}},
         {},
         {},
         {"/m.txt"}},
    };
    // Each case gets a new tree, a new index and a new model, so the order of the table does not
    // matter.
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tree.path());
        fs::create_directories(tree.path());
        // Drops an index left on disk, so that the model has to read the tree that this case has
        // just set up.
        fs::remove(AppModel::indexURL());
        writeFile(tree / "keep", "");  // a walk that finds only the root counts as failed
        c.before(tree.path());
        model.reset();
        startModel();
        // Until the history is done, events change the index but are not listed, and the expected
        // changes below would all be missing.
        LiveUpdatesProbe::setHistoryDone(*model);
        // Must come after the model has read the tree. Otherwise the index would already know the
        // result, and a case could pass without the batch having done anything.
        c.after(tree.path());
        std::vector<FSEvent> batch;
        for (const auto& [path, flags] : c.batch) batch.push_back(event(path, flags));
        handle(batch);

        std::vector<std::tuple<Kind, std::string, bool>> got;
        for (const Change& change : model->changes().all()) got.emplace_back(change.kind, change.path, change.isDir);
        std::vector<std::tuple<Kind, std::string, bool>> want;
        // The expected path is written with a leading slash, but disk() adds its own, so the first
        // character is skipped: "/a.txt" becomes the tree's path followed by "/a.txt".
        for (const auto& [kind, path, isDir] : c.changes) want.emplace_back(kind, disk(path + 1), isDir);
        EXPECT_EQ(got, want);
        for (const char* path : c.present) EXPECT_TRUE(has(path)) << path;
        for (const char* path : c.absent) EXPECT_FALSE(has(path)) << path;
    }
}

// The history is left unfinished here, since only the index is checked. The entry for x turns from
// a file into a folder under the same name, so its folder bit must follow the disk.
TEST_F(LiveModel, ReplacedFolderBitsAndTimesFollowTheDisk) {
    writeFile(tree / "x", "file");
    startModel();
    fs::remove(tree / "x");
    fs::create_directory(tree / "x");
    handle({event("x", itemCreated | itemIsDir)});
    EXPECT_TRUE(flagsOf("/x") & EntryFlag::folder);
    writeFile(tree / "f.txt", "12345");
    handle({event("f.txt", itemCreated | itemIsFile)});
    struct stat status {};
    ASSERT_EQ(lstat((tree / "f.txt").c_str(), &status), 0);
    model->read([&](const FileIndex& index) {
        auto id = index.lookup("/f.txt");
        ASSERT_TRUE(id);
        // The five bytes of "12345" written above. The size and the time have to be read from disk
        // when the file is added, because the event carries neither.
        EXPECT_EQ(index.size[static_cast<size_t>(*id)], 5);
        EXPECT_EQ(index.mtime[static_cast<size_t>(*id)], static_cast<uint32_t>(status.st_mtim.tv_sec));
    });
}

TEST_F(LiveModel, AnEntryReplacedByOneThatCannotBeGraftedIsReportedGoneNotCreated) {
    // A link stands on the way to the entry in the index: nothing may be grafted below it.
    writeFile(tree / "d/x", "file");
    startModel();
    LiveUpdatesProbe::setHistoryDone(*model);
    FileIndex index;
    const int32_t top = test::addRoot(index);
    // In the index d is both a folder and a link, while on disk it is a real folder. The old entry
    // x can thus be found and removed, but the new one meets the rule that nothing is grafted
    // below a link.
    const int32_t folder = test::add(index, {.name = "d", .in = top, .folder = true, .link = true});
    test::add(index, {.name = "x", .in = folder});
    LiveUpdatesProbe::install(*model, std::move(index));
    fs::remove(tree / "d/x");
    fs::create_directories(tree / "d/x");
    handle({event("d/x", itemCreated | itemIsDir)});
    EXPECT_FALSE(has("/d/x"));
    ASSERT_EQ(model->changes().all().size(), 1u);
    // The change describes what was lost: the old x, which the index held as a file. That is why
    // isDir is false although the event and the disk both speak of a folder.
    EXPECT_EQ(model->changes().all()[0].kind, Kind::deleted);
    EXPECT_FALSE(model->changes().all()[0].isDir);
}

// The data volume's prefix is dropped only at the very start and only as whole path parts, so
// "DataX" keeps its full path. Trailing slashes go as well, but a path made of slashes alone
// becomes "/" and not the empty string, which itself stays as it is.
TEST(Normalise, SpellsEventPathsAsTheIndexDoes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/System/Volumes/Data", "/"},
        {"/System/Volumes/Data/", "/"},
        {"/System/Volumes/Data/Users/ann", "/Users/ann"},
        {"/System/Volumes/Data/Users/ann/", "/Users/ann"},
        {"/System/Volumes/DataX/a", "/System/Volumes/DataX/a"},
        {"/System/Volumes", "/System/Volumes"},
        {"/home/ann/System/Volumes/Data/x", "/home/ann/System/Volumes/Data/x"},
        {"/a/b///", "/a/b"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
    };
    for (const auto& [path, spelled] : cases) EXPECT_EQ(LiveUpdatesProbe::normalise(path), spelled) << path;
}

TEST_F(LiveModel, EventPathsAreSpelledAsTheIndexSpellsThem) {
    writeFile(tree / "there.txt", "");
    startModel();
    LiveUpdatesProbe::setHistoryDone(*model);
    writeFile(tree / "firm.txt", "");
    writeFile(tree / "slash.txt", "");
    // These events are put together by hand because event() would build the plain path. One
    // carries the data volume's prefix, the other two trailing slashes; both must find the same
    // folder in the index, and the listed change must show the cleaned path.
    handle({{"/System/Volumes/Data" + disk("firm.txt"), itemCreated | itemIsFile, ++nextId},
            {disk("slash.txt") + "//", itemCreated | itemIsFile, ++nextId}});
    EXPECT_TRUE(has("/firm.txt"));
    EXPECT_TRUE(has("/slash.txt"));
    ASSERT_EQ(model->changes().all().size(), 2u);
    EXPECT_EQ(model->changes().all()[0].path, disk("firm.txt"));
}

TEST_F(LiveModel, ExcludedAndSupportFoldersTakeNoEvents) {
    // Has to be set before the support folder's path is asked for, so that the folder lies inside
    // the tree. Outside it, the events would miss the index anyway and prove nothing about the
    // rule.
    test::ScopedEnv data("XDG_DATA_HOME", disk("data"));
    Settings::d().setStringList(SettingsKey::excludedFolders, {disk("private")});
    fs::create_directories(tree / "private");
    fs::create_directories(Paths::supportDir());
    startModel();
    LiveUpdatesProbe::setHistoryDone(*model);
    writeFile(tree / "private/new.txt", "");
    // The file really exists on disk, as does the one in the excluded folder. Only the rules can
    // therefore keep them out, not a failed look at the disk.
    writeFile(Paths::supportDir() + "/scratch", "");
    handle({event("private/new.txt", itemCreated | itemIsFile), event("data/Zarvo/scratch", itemCreated | itemIsFile)});
    EXPECT_FALSE(has("/private/new.txt"));
    EXPECT_FALSE(has("/data/Zarvo/scratch"));
    EXPECT_TRUE(model->changes().all().empty());
    // The support folder is a plain prefix of the text; an excluded folder is a folder.
    writeFile(Paths::supportDir() + "Old/kept", "");
    writeFile(tree / "privateer/new.txt", "");
    handle(
        {event("data/ZarvoOld/kept", itemCreated | itemIsFile), event("privateer/new.txt", itemCreated | itemIsFile)});
    EXPECT_FALSE(has("/data/ZarvoOld/kept"));
    EXPECT_TRUE(has("/privateer/new.txt"));
}

TEST_F(LiveModel, AnExcludedFolderWrittenWithExtraSlashesTakesNoEventsAndNoWatch) {
    // The setting starts with two slashes and ends with two, since disk() already begins with one.
    // It must still match the folder in both places that ask: the handling of events and the watch
    // filter.
    Settings::d().setStringList(SettingsKey::excludedFolders, {"/" + disk("personal") + "//"});
    fs::create_directories(tree / "personal/inner");
    startModel();
    LiveUpdatesProbe::setHistoryDone(*model);
    writeFile(tree / "personal/new.txt", "");
    handle({event("personal/new.txt", itemCreated | itemIsFile)});
    EXPECT_FALSE(has("/personal/new.txt"));
    // Asks about a folder inside the excluded one, so the filter must look at the folders above a
    // path and not only compare the path itself.
    EXPECT_FALSE(LiveUpdatesProbe::watchFilter(*model)(disk("personal/inner")));
}

TEST_F(LiveModel, AFolderNoLongerExcludedGetsItsContentsBack) {
    // The model looks excluded folders up by index path; the walk compares disk paths.
    Settings::d().setStringList(SettingsKey::excludedFolders, {"/personal"});
    writeFile(tree / "personal/notes/diary.txt", "");
    writeFile(tree / "other.txt", "");
    startModel();
    // As a walk leaves an excluded folder: the folder itself without its contents.
    LiveUpdatesProbe::install(*model, FileIndex::scan(root(), {disk("personal")}, true));
    // These two checks fix the starting point. If the contents were already indexed, the last
    // checks would pass without the model having brought anything back.
    ASSERT_TRUE(has("/personal"));
    ASSERT_FALSE(has("/personal/notes"));

    // The stored setting and the model's own list are both emptied. Storing the setting alone does
    // not tell the model, and it is the call that sets off the work awaited by settle().
    Settings::d().setStringList(SettingsKey::excludedFolders, {});
    model->setExcluded({});
    settle();
    EXPECT_TRUE(has("/personal/notes/diary.txt"));
    EXPECT_TRUE(has("/other.txt"));
}

// The filter keeps the settings it read for a second; a change the model is told of must not wait
// for that, or the folders set up meanwhile (a folder no longer excluded, the contents a full index
// now keeps) go unwatched.
TEST_F(LiveModel, TheWatchFilterFollowsASettingAsSoonAsTheModelIsTold) {
    Settings::d().setStringList(SettingsKey::excludedFolders, {disk("personal")});
    fs::create_directories(tree / "personal/inner");
    fs::create_directories(tree / "project/node_modules/pkg");
    startModel();
    const EventJournal::Filter filter = LiveUpdatesProbe::watchFilter(*model);
    // Asking before the change makes the filter read the old settings. It then has an outdated
    // answer to give, which is what the later checks on the same filter would catch.
    ASSERT_FALSE(filter(disk("personal/inner")));
    ASSERT_FALSE(filter(disk("project/node_modules"))) << "a lean index leaves its entries out";

    Settings::d().setStringList(SettingsKey::excludedFolders, {});
    model->setExcluded({});
    settle();
    EXPECT_TRUE(filter(disk("personal/inner")));

    // A different setting and a different notice from the one above, so both ways of telling the
    // model are seen to refresh the filter.
    Settings::d().setBool(SettingsKey::indexSystem, true);
    model->indexModeChanged();
    settle();
    EXPECT_TRUE(filter(disk("project/node_modules")));
}

TEST_F(LiveModel, ReplayedEventsChangeTheIndexButAreListedOnlyAfterHistoryDone) {
    writeFile(tree / "there.txt", "");
    startModel();
    writeFile(tree / "early.txt", "");
    handle({event("early.txt", itemCreated | itemIsFile)});
    EXPECT_TRUE(has("/early.txt"));
    EXPECT_TRUE(model->changes().all().empty());
    writeFile(tree / "late.txt", "");
    // The end of the history stands first in the same batch and takes effect for the event after
    // it, so late.txt is listed. The earlier file stays unlisted: being indexed during the replay
    // does not earn it an entry later.
    handle({{"/", historyDone, ++nextId}, event("late.txt", itemCreated | itemIsFile)});
    ASSERT_EQ(model->changes().all().size(), 1u);
    EXPECT_EQ(model->changes().all()[0].path, disk("late.txt"));
}

TEST_F(LiveModel, TheLastEventIdFollowsTheLargestIdOfEveryEventSeen) {
    startModel();
    // Moves well past the id that the model starts with, so that the first batches must raise it.
    const uint64_t base = LiveUpdatesProbe::lastEventId(*model) + 1000;
    const std::tuple<std::vector<FSEvent>, uint64_t> batches[] = {
        {{{disk("a"), rootChanged, base + 1}}, base + 1},  // ignored
        {{{"/outside/the/tree", itemCreated | itemIsFile, base + 2}}, base + 2},  // not in the index
        {{{root(), historyDone, base + 3}}, base + 3},
        {{{disk("b"), itemCreated | itemIsFile, base + 9}, {disk("c"), itemCreated | itemIsFile, base + 4}}, base + 9},
        {{{disk("d"), itemRemoved | itemIsFile, 5}}, base + 9},  // an older id never lowers it
    };
    // The batches run against one keeper, so each result builds on the one before. The fourth
    // carries base + 9 followed by base + 4 and must end at base + 9: the largest id counts, not
    // the last one.
    for (const auto& [batch, expected] : batches) {
        handle(batch);
        EXPECT_EQ(LiveUpdatesProbe::lastEventId(*model), expected);
    }
}

TEST_F(LiveModel, WrappedIdsAndAMustScanOfTheRootBuildAnewAndListNothing) {
    for (uint32_t flag : {eventIdsWrapped, mustScanSubDirs | kernelDropped}) {
        startModel();
        LiveUpdatesProbe::setHistoryDone(*model);
        writeFile(tree / "unseen.txt", "");
        writeFile(tree / "created.txt", "");
        // Wrapped ids concern the whole stream, so an event for a path that does not exist is
        // enough. A must-scan leads to a full build only when it names the root, otherwise just
        // that folder is read again.
        std::string rootEvent = flag == eventIdsWrapped ? disk("x") : root();
        // The first event alone would list a creation. The second calls for a full build, and the
        // empty list of changes shows that the build takes the whole batch with it. No event names
        // unseen.txt, so only a walk can find it.
        handle({event("created.txt", itemCreated | itemIsFile), {rootEvent, flag, ++nextId}});
        EXPECT_TRUE(has("/unseen.txt")) << "the full build walked it";
        EXPECT_TRUE(model->changes().all().empty());
        // The next round needs a tree without these files, or its model would index them at the
        // start and the check for the full build would mean nothing.
        fs::remove(tree / "unseen.txt");
        fs::remove(tree / "created.txt");
    }
}

// Events lost at the root are made good by a full build, whose state says that live updates are
// catching up; a build for wrapped ids is none.
TEST_F(LiveModel, ABuildAfterLostEventsIsTheLiveUpdatesCatchingUp) {
    const struct {
        const char* what;
        uint32_t flags;
        bool catchingUp;
    } cases[] = {
        {"the kernel's queue overflowed", mustScanSubDirs | kernelDropped, true},
        {"the journal's own batch overflowed", mustScanSubDirs | userDropped, true},
        {"wrapped ids", eventIdsWrapped, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startModel();
        // The observer is added after the model has started, so the states of the first build are
        // not recorded with those that the event sets off.
        std::vector<IndexState> states;
        const auto told = center.addObserver(NotificationName::indexStateChanged,
                                             [&](const std::any&) { states.push_back(model->state()); });
        writeFile(tree / "unseen.txt", "");
        handle({{root(), c.flags, ++nextId}});
        // The observer writes into a vector that ends with this round of the loop, so it must be
        // removed before then.
        center.removeObserver(told);
        ASSERT_FALSE(states.empty());
        for (const IndexState& state : states) {
            if (!state.isScanning()) continue;
            EXPECT_EQ(state.catchingUp, c.catchingUp);
        }
        // The notices have to begin with the scan and end with a usable index. Checking only the
        // last state would also pass if no build had been announced.
        EXPECT_TRUE(states.front().isScanning() && states.back().isReady());
        EXPECT_TRUE(has("/unseen.txt")) << "the full build walked it";
        fs::remove(tree / "unseen.txt");
    }
}

// The new file lies two levels down in a folder that the index does not know, so the must-scan has
// to read the whole subtree.
TEST_F(LiveModel, MustScanOfAFolderReadsItAgain) {
    writeFile(tree / "a/old.txt", "");
    startModel();
    fs::remove(tree / "a/old.txt");
    writeFile(tree / "a/b/new.txt", "");
    handle({event("a", mustScanSubDirs)});
    EXPECT_FALSE(has("/a/old.txt"));
    EXPECT_TRUE(has("/a/b/new.txt"));
    // A folder that cannot be walked any more keeps its children.
    fs::remove_all(tree / "a");
    // A link to itself cannot be opened as a folder. A failed walk must not be taken for an empty
    // folder, or a passing error would wipe out everything indexed below it.
    fs::create_symlink("a", tree / "a");
    handle({event("a", mustScanSubDirs)});
    EXPECT_TRUE(has("/a/b/new.txt"));
}

TEST_F(LiveModel, GraftMissingAnswersForWhatIsThereAndRefusesWhatMustStayOut) {
    writeFile(tree / "docs/a.txt", "");
    writeFile(tree / "project/node_modules/pkg/a.js", "");
    startModel();
    const size_t before = liveCount();
    EXPECT_TRUE(LiveUpdatesProbe::graftMissing(*model, "/docs/a.txt"));
    EXPECT_EQ(liveCount(), before) << "already there: nothing changes";
    writeFile(tree / "project/node_modules/pkg/b.js", "");
    // The file exists, but it lies below a folder whose contents a lean index leaves out, so the
    // answer is no. The next path is refused for another reason: it is not on disk. Neither
    // attempt may leave folders behind, as the unchanged count shows.
    EXPECT_FALSE(LiveUpdatesProbe::graftMissing(*model, "/project/node_modules/pkg/b.js"));
    EXPECT_FALSE(LiveUpdatesProbe::graftMissing(*model, "/docs/missing/deeper.txt"));
    EXPECT_EQ(liveCount(), before);
    // Two folders on the way are missing from the index as well, so the graft has to start at
    // docs/new and not at the file that was asked for.
    writeFile(tree / "docs/new/deeper/n.txt", "");
    EXPECT_TRUE(LiveUpdatesProbe::graftMissing(*model, "/docs/new/deeper/n.txt"));
    EXPECT_TRUE(has("/docs/new/deeper/n.txt"));
}

// Events below PATH_MAX: a file made, a file removed, a folder made with contents, a folder read
// again, and a folder whose listing is compared.
TEST_F(LiveModel, EventsDeeperThanTheLongestPathChangeTheIndex) {
    const std::vector<std::string> names = test::makeDeepFolders(tree / "deep", 30, 200);
    ASSERT_EQ(names.size(), 30u);
    std::string deepest = "/deep";
    for (const std::string& name : names) deepest += "/" + name;
    // Guards the test itself: were the path shorter than the limit, ordinary calls would do and
    // the checks below would show nothing about long paths.
    ASSERT_GT(disk(deepest).size(), size_t{PATH_MAX});
    startModel();
    ASSERT_TRUE(has(deepest + "/file30.txt"));
    // The kernel refuses a path longer than PATH_MAX in one call. The test therefore opens the
    // deepest folder once and names files relative to its descriptor, which must stay open until
    // the end.
    const int folder = LongPaths::openFolder(disk(deepest));
    ASSERT_GE(folder, 0);
    auto make = [&](const char* file) { close(openat(folder, file, O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); };

    make("new.txt");
    ASSERT_EQ(unlinkat(folder, "file30.txt", 0), 0);
    // The leading slash is cut off because event() adds one between the tree and the path.
    handle({event(deepest.substr(1) + "/new.txt", itemCreated | itemIsFile),
            event(deepest.substr(1) + "/file30.txt", itemRemoved | itemIsFile)});
    EXPECT_TRUE(has(deepest + "/new.txt"));
    EXPECT_FALSE(has(deepest + "/file30.txt"));

    ASSERT_EQ(mkdirat(folder, "made", 0755), 0);
    const int made = openat(folder, "made", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(made, 0);
    // Written before the event for the folder is handed over. The batch names only "made", so its
    // contents must be found by walking it.
    close(openat(made, "inside.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    close(made);
    handle({event(deepest.substr(1) + "/made", itemCreated | itemIsDir)});
    EXPECT_TRUE(has(deepest + "/made/inside.txt"));

    make("rescanned.txt");
    // Reading the folder again must add the new file and also keep what was there, such as
    // made/inside.txt from the step before.
    handle({event(deepest.substr(1), mustScanSubDirs)});
    EXPECT_TRUE(has(deepest + "/rescanned.txt"));
    EXPECT_TRUE(has(deepest + "/made/inside.txt"));

    make("listed.txt");
    handle({event(deepest.substr(1), itemModified)});  // no item type: the listing is compared
    EXPECT_TRUE(has(deepest + "/listed.txt"));
    close(folder);
}

// The home folder is the tree itself, so that the verification's paths lie inside the index.
class Verification : public LiveModel {
protected:
    // The tree belongs to the base class and so exists already when HOME is pointed at it. The
    // variable is set before a test starts its model.
    Verification() : homeVar_("HOME", tree.str()) {}
    test::ScopedEnv homeVar_;
};

TEST_F(Verification, AddsWhatWasMissedRemovesWhatIsGoneAndReportsTheRepairs) {
    writeFile(tree / "Documents/kept.txt", "");
    writeFile(tree / "Documents/gone.txt", "");
    writeFile(tree / "Music/Album/song.mp3", "");
    startModel();
    fs::remove(tree / "Documents/gone.txt");
    writeFile(tree / "Projects/new/readme.md", "");
    writeFile(tree / "Music/Album/second.mp3", "");
    LiveUpdatesProbe::verify(*model);
    main.drain();
    EXPECT_FALSE(has("/Documents/gone.txt"));
    EXPECT_TRUE(has("/Documents/kept.txt"));
    EXPECT_TRUE(has("/Projects/new/readme.md"));
    EXPECT_TRUE(has("/Music/Album/second.mp3"));
    ASSERT_TRUE(model->lastVerified().has_value());
    // Three repairs: gone.txt removed, Projects added and second.mp3 added. A folder that is
    // grafted whole counts once, however much lies below it.
    EXPECT_EQ(model->lastVerified()->second, 3);
}

// A folder the verification finds missing is grafted whole, its lib/ and bin/ too.
TEST_F(Verification, GraftsAMissingFolderWithEveryEntryBelowIt) {
    fs::create_directories(tree / "Projects");
    startModel();
    test::writeSystemNamedProject(tree / "Projects/proj");
    LiveUpdatesProbe::verify(*model);
    main.drain();
    // Compares the full set of paths with the disk, so a folder that was left out because of its
    // name shows up, as does an entry too many.
    EXPECT_EQ(model->read([&](const FileIndex& index) { return test::pathsInIndex(index, "/Projects/proj"); }),
              test::pathsOnDisk(tree.path(), tree / "Projects/proj"));
}

// One link stands at the first level and one at the second, the two levels that the verification
// looks at. Following either would pull in a large part of the real system, which the unchanged
// count and the zero repairs rule out.
TEST_F(Verification, NeverFollowsALinkToTheRoot) {
    writeFile(tree / "Documents/a.txt", "");
    fs::create_directory_symlink("/", tree / "everything");
    fs::create_directory_symlink("/usr", tree / "Documents/system");
    startModel();
    const size_t before = liveCount();
    LiveUpdatesProbe::verify(*model);
    main.drain();
    EXPECT_EQ(liveCount(), before);
    EXPECT_TRUE(flagsOf("/everything") & EntryFlag::link);
    EXPECT_FALSE(has("/everything/usr"));
    EXPECT_EQ(model->lastVerified()->second, 0);
}

TEST_F(Verification, LooksAtTwoLevelsOfVisibleFoldersOtherThanLibrary) {
    // The names are compared with their case: "library" is looked at, "Library" is not, at either
    // level. A folder at the third level is beyond reach even when the folders above it are looked
    // at.
    const std::pair<const char*, bool> folders[] = {
        {"Documents", true},          {"library", true},
        {"Documents/sub", true},      {".hidden", false},
        {"Library", false},           {"Documents/.cache", false},
        {"Documents/Library", false}, {"Documents/sub/deeper", false},
        {".hidden/inner", false},
    };
    // Each folder must be in the index before the verification. One that was missing would be
    // grafted whole, and its new.txt would appear whether or not the verification looks inside
    // that folder.
    for (const auto& [folder, verified] : folders) writeFile(tree / folder / "kept.txt", "");
    startModel();
    for (const auto& [folder, verified] : folders) writeFile(tree / folder / "new.txt", "");
    LiveUpdatesProbe::verify(*model);
    main.drain();
    for (const auto& [folder, verified] : folders)
        EXPECT_EQ(has("/" + std::string(folder) + "/new.txt"), verified) << folder;
}

TEST_F(Verification, ChecksEveryFirstLevelFolderAndSecondLevelOnesUpToTheMark) {
    // 50 folders with 100 subfolders each make 5,000 at the second level, more than the
    // verification takes on, so the mark is sure to be reached.
    for (int first = 0; first < 50; ++first)
        for (int second = 0; second < 100; ++second)
            fs::create_directories(tree / ("f" + std::to_string(first)) / ("s" + std::to_string(second)));
    startModel();
    int firstLevelFiles = 0, secondLevelFiles = 0;
    for (const auto& first : fs::directory_iterator(tree.path())) {
        writeFile(first.path() / "new.txt", "");
        // The new.txt written just before is in this listing too, so only real folders are given a
        // file.
        for (const auto& second : fs::directory_iterator(first.path()))
            if (second.is_directory()) writeFile(second.path() / "new.txt", "");
    }
    LiveUpdatesProbe::verify(*model);
    main.drain();
    model->read([&](const FileIndex& index) {
        for (size_t id = 0; id < index.count(); ++id) {
            if (index.isDeleted(static_cast<int64_t>(id)) || index.name(static_cast<int64_t>(id)) != "new.txt")
                continue;
            // The slashes tell the levels apart: "/f0/new.txt" has two and counts for the first
            // level, "/f0/s0/new.txt" has three and counts for the second.
            const std::string path = index.path(static_cast<int64_t>(id));
            (std::count(path.begin(), path.end(), '/') == 2 ? firstLevelFiles : secondLevelFiles)++;
        }
        EXPECT_EQ(firstLevelFiles, 50);
        // The list holds the home folder, all 50 first-level folders and second-level ones until 3,000.
        EXPECT_EQ(secondLevelFiles, 3000 - 1 - 30);
    });
}

TEST(VolumeParent, AddsTheFoldersOnTheWayThatTheWalkLeftOut) {
    TempDir tree;
    fs::create_directories(tree / "run/media/ann");
    fs::create_directories(tree / "run/user");
    FileIndex index = FileIndex::scan(tree.str(), {(tree / "run").string()}, true);
    ASSERT_EQ(index.count(), 2u) << "the walk keeps /run without its contents";
    // Only /run is known, so media and ann have to be added, in that order, for the answer to have
    // a place in the index. The folder's index path is joined to the tree's path to look at the
    // disk.
    auto parent = LiveUpdatesProbe::volumeParent(index, "/run/media/ann", tree.str());
    ASSERT_TRUE(parent);
    EXPECT_EQ(index.path(*parent), "/run/media/ann");
    EXPECT_TRUE(index.isFolder(*parent));
    EXPECT_EQ(LiveUpdatesProbe::volumeParent(index, "/run/media/ann", tree.str()), parent) << "added once";
    // A folder that is not on disk gives no parent, so a volume cannot be hung below a path that
    // does not exist.
    EXPECT_FALSE(LiveUpdatesProbe::volumeParent(index, "/run/media/bob", tree.str())) << "not on disk";
}

// Real volumes, mounted in a mount namespace of a child process so that nothing outside sees them:
// /media itself becomes a private tmpfs there. The child reports the first failed check as its
// exit status.
int volumesInANamespace() {
    // A mount namespace of its own needs privileges. The second attempt makes a user namespace
    // along with it, in which an ordinary user may mount. The result 77 means that the test cannot
    // run here, as opposed to a failed check.
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
    // A new namespace can still pass its mounts on to the one it came from. Making the whole tree
    // private first keeps the later mounts inside the child.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    // The namespace shares the disk: /media is mounted over, never made.
    if (!fs::is_directory("/media") || ::mount("zarvo-test", "/media", "tmpfs", 0, nullptr) != 0) return 77;
    // Made after the tmpfs covers /media, so these folders exist only in memory and go away with
    // the namespace. A mount point has to exist before something can be mounted on it.
    for (const char* folder : {"/media/ann/USB", "/media/ann/.hidden", "/media/ann/Old", "/media/ann/Later"})
        fs::create_directories(folder);
    if (::mount("zarvo-test", "/media/ann/USB", "tmpfs", 0, nullptr) != 0 ||
        ::mount("zarvo-test", "/media/ann/.hidden", "tmpfs", 0, nullptr) != 0)
        return 77;
    writeFile("/media/ann/USB/photos/one.jpg", "jpg");
    writeFile("/media/ann/USB/bin/tools/backup.sh", "");  // a volume's own bin/ is no system folder
    writeFile("/media/ann/.hidden/secret.txt", "");

    ManualClock clock;
    TimerQueue timers{clock};
    MainQueue main;
    NotificationCenter center{main};
    // Declared after the queues, the clock and the center that it uses, so it is destroyed before
    // them.
    AppModel model({main, center, timers, [](EventStream::Handler) { return std::make_unique<QuietStream>(); }, "/"});
    auto has = [&](const std::string& path) {
        return model.read([&](const FileIndex& index) { return index.lookup(path).has_value(); });
    };
    auto children = [&](const std::string& path) {
        return model.read([&](const FileIndex& index) {
            auto id = index.lookup(path);
            return id ? index.children(*id).size() : size_t{0};
        });
    };
    // What a walk of "/" gave before: /media with a volume that is no longer mounted.
    FileIndex index;
    // Built by hand so that the test knows exactly what is in the index. Old is an ordinary folder
    // on disk and no mount point, so its entry stands for a volume that has gone since the last
    // walk.
    const int32_t root = test::addRoot(index);
    const int32_t media = test::add(index, {.name = "media", .in = root, .folder = true});
    const int32_t ann = test::add(index, {.name = "ann", .in = media, .folder = true});
    const int32_t old = test::add(index, {.name = "Old", .in = ann, .folder = true});
    test::add(index, {.name = "stale.txt", .in = old, .size = 1});
    LiveUpdatesProbe::install(model, std::move(index));

    // One refresh has to do both halves: drop Old together with stale.txt, and walk USB, which the
    // index has never seen. The hidden mount must stay out although it is just as real.
    LiveUpdatesProbe::refreshVolumes(model);
    if (has("/media/ann/Old")) return 1;
    if (!has("/media/ann/USB/photos/one.jpg") || !has("/media/ann/USB/bin/tools/backup.sh")) return 2;
    if (has("/media/ann/.hidden")) return 3;
    // USB is already indexed by the refresh, so mounting it again must replace it and not add it
    // twice: one child below ann, and two below USB, namely photos and bin.
    LiveUpdatesProbe::mountVolume(model, "/media/ann/USB");
    if (children("/media/ann") != 1 || children("/media/ann/USB") != 2) return 4;
    if (!has("/media/ann/USB/bin/tools/backup.sh")) return 9;
    // Named directly this time, so the rules about hidden volumes and real mount points are seen
    // to hold for a single mount as well as for the refresh.
    LiveUpdatesProbe::mountVolume(model, "/media/ann/.hidden");
    LiveUpdatesProbe::mountVolume(model, "/media/ann/Later");  // not a mount point
    if (has("/media/ann/.hidden/secret.txt") || has("/media/ann/Later")) return 5;
    if (::umount("/media/ann/USB") != 0) return 77;
    // The volume is taken off the disk first and the keeper told afterwards, as a real notice
    // would come. The folder that held the mount point must stay in the index.
    LiveUpdatesProbe::unmountVolume(model, "/media/ann/USB");
    if (has("/media/ann/USB") || !has("/media/ann")) return 6;

    // Notices from the mount table reach the index on their own.
    LiveUpdatesProbe::observeVolumes(model);
    if (::mount("zarvo-test", "/media/ann/Later", "tmpfs", 0, nullptr) != 0) return 77;
    writeFile("/media/ann/Later/late.txt", "");
    // The notice comes in its own time, so the test asks up to 200 times with 20 ms between, about
    // four seconds at most. It asks for the folder and not for late.txt, because the volume may be
    // walked before that file is written.
    for (int i = 0; i < 200 && !has("/media/ann/Later"); ++i) {
        usleep(20000);
        // Waits for a turn on the write queue, so that the next look at the index comes after the
        // work that was ahead of it there.
        LiveUpdatesProbe::onQueue(model, [](IndexKeeper&) {});
    }
    if (!has("/media/ann/Later")) return 7;
    if (::umount("/media/ann/Later") != 0) return 77;
    for (int i = 0; i < 200 && has("/media/ann/Later"); ++i) {
        usleep(20000);
        LiveUpdatesProbe::onQueue(model, [](IndexKeeper&) {});
    }
    if (has("/media/ann/Later")) return 8;
    return 0;
}

// A file system mounted while the program runs, in a child's mount namespace: once it is there,
// the watch filter keeps out of it as the walk does, whatever the filter read before.
int laterMountInANamespace(const std::string& tree) {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    // Part of the tree before the model starts and watched at first, so the filter has an answer
    // that the mount must later overturn.
    fs::create_directories(tree + "/share");
    ManualClock clock;
    TimerQueue timers{clock};
    MainQueue main;
    NotificationCenter center{main};
    AppModel model({main, center, timers, [](EventStream::Handler) { return std::make_unique<QuietStream>(); }, tree});
    const EventJournal::Filter filter = LiveUpdatesProbe::watchFilter(model);
    if (!filter(tree + "/share")) return 1;
    // A file system of the kernel's own with no ordinary files in it, unlike the tmpfs volumes of
    // the other test, which are indexed.
    if (::mount("zarvo-test", (tree + "/share").c_str(), "mqueue", 0, nullptr) != 0) return 77;
    if (!filter(tree + "/share")) return 2;  // read at most once a second
    // Takes the hand-driven clock past the one second for which the filter keeps what it has read.
    // No real time passes, so the check before this line cannot fail on a slow machine.
    clock.advance(seconds(1.1));
    if (filter(tree + "/share")) return 3;
    return 0;
}

TEST(LaterMounts, AreNotWatched) {
    TempHome home;
    TempDir tree;
    pid_t child = test::forkFlushed();
    ASSERT_GE(child, 0);
    // The namespace calls change the calling process, so they run in a child. Leaving by _exit
    // skips the destructors, which would otherwise delete the temporary folders that the parent
    // still uses, and keeps the child from running further tests.
    if (child == 0) _exit(laterMountInANamespace(tree.str()));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that was killed by a signal has no exit status to read, so it fails here and is not
    // mistaken for a skipped run.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace available";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed, in the child";
}

TEST(Volumes, AreWalkedWhenMountedRemovedWhenGoneAndRefreshedAtBoot) {
    TempHome home;
    pid_t child = test::forkFlushed();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(volumesInANamespace());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace available";
    // The status names the check that failed: 6, for example, means that USB was still indexed
    // after its unmount or that /media/ann was lost with it.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed, in the child";
}

}  // namespace
}  // namespace zarvo
