/*
 * Tests how the application's model loads, builds, checks, saves and swaps its file index, and
 * what it tells observers on the way. Most cases use AppModelScenario, which joins a small
 * temporary tree, a fake event stream, a manual clock and a hand-drained main queue. startModel()
 * stands for a restart: the saved index and the settings stay on disk between models of one case.
 * Cases make a change, let the work finish with settle(), move the clock where a timer matters,
 * and then compare the live paths, the saved file and the recorded notifications. The last cases
 * read from several threads instead.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <system_error>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/HandDrivenModel.h"
#include "support/DamagedIndex.h"
#include "support/FakeEventStream.h"
#include "support/FakeIndexSettings.h"
#include "support/IndexBuilder.h"
#include "support/Outcome.h"
#include "support/StandaloneModel.h"
#include "support/TestSupport.h"

namespace zarvo {

// Reaches the keeper's fields for the cases below. Each access goes through the queue or the lock
// that the method names, since the keeper's own work may be running on other threads.
struct AppModelProbe {
    // Puts a prepared index in the place of the live one. It runs on the write queue and waits, so
    // the index is in when the call returns; dirty marks it as changed, so that the next save does
    // not pass it over.
    static void install(AppModel& model, FileIndex index) {
        IndexKeeper& keeper = model.keeper();
        keeper.writeQueue.sync([&] {
            std::lock_guard guard(keeper.lock);
            keeper.index = std::move(index);
            keeper.dirty = true;
        });
    }
    static bool quitting(AppModel& model) {
        IndexKeeper& keeper = model.keeper();
        std::lock_guard guard(keeper.buildingLock);
        return keeper.quitting_;
    }
    static uint64_t lastEventId(AppModel& model) {
        IndexKeeper& keeper = model.keeper();
        uint64_t id = 0;
        keeper.writeQueue.sync([&] { id = keeper.lastEventId; });
        return id;
    }
};

namespace {

namespace fs = std::filesystem;
using test::FakeEventStream;
using test::ScopedEnv;
using test::StreamLog;
using test::TempDir;
using test::TempHome;
using test::writeFile;

// A model on a manual clock and a main queue drained by hand, building from a temporary tree that
// stands for "/".
class AppModelScenario : public ::testing::Test, protected test::HandDrivenModel {
protected:
    AppModelScenario() {
        // Expected counts rest on this shape. Below node_modules lie two entries, pkg and
        // index.js, which a lean index leaves out while it keeps node_modules itself. /personal
        // and /docs/old are two entries each, the folder and its one file.
        writeFile(tree / "docs/report.pdf", "pdf");
        writeFile(tree / "docs/old/draft.txt", "");
        writeFile(tree / "personal/diary.txt", "");
        writeFile(tree / "project/node_modules/pkg/index.js", "");
        for (const char* name : {NotificationName::indexStateChanged, NotificationName::indexContentChanged,
                                 NotificationName::indexReplaced, NotificationName::changesUpdated}) {
            // Keeps the notifications in the order of their delivery. The state is read at
            // delivery and not at posting, so a record tells what an observer would have seen at
            // that moment.
            center.addObserver(name, [this, name](const std::any&) {
                std::string record = name;
                if (record == NotificationName::indexStateChanged) record += describe(model->state());
                posted.push_back(record);
            });
        }
    }

    // Whatever is neither scanning nor ready is told as loading. The count is part of the scanning
    // text, so scanning(0) and later progress are different records.
    static std::string describe(const IndexState& state) {
        if (state.isScanning()) return ":scanning(" + std::to_string(state.count) + ")";
        return state.isReady() ? ":ready" : ":loading";
    }

    // The old model goes before the records are cleared, so what a case then finds in posted
    // belongs to the new start. The stream's log is shared by both models and keeps growing: after
    // two starts startedFrom holds two ids.
    AppModel& startModel() {
        model.reset();
        posted.clear();
        return HandDrivenModel::startModel(
            [log = stream](EventStream::Handler) { return std::make_unique<FakeEventStream>(log); }, tree.str());
    }

    std::set<std::string> livePaths() { return livePaths(*model); }
    static std::set<std::string> livePaths(AppModel& of) {
        // Paths are the index's own, below "/", and not the temporary tree's. Entries marked
        // deleted keep their id and have to be skipped here.
        return of.read([](const FileIndex& index) {
            std::set<std::string> paths;
            for (size_t id = 0; id < index.count(); ++id)
                if (!index.isDeleted(static_cast<int64_t>(id))) paths.insert(index.path(static_cast<int64_t>(id)));
            return paths;
        });
    }

    // Reads the file afresh each time, so it shows what was saved and not what the model holds. A
    // missing or unreadable file counts as 0.
    size_t savedEntries() {
        auto saved = FileIndex::readFile(AppModel::indexURL());
        return saved ? saved->first.count() - static_cast<size_t>(saved->first.deletedCount) : 0;
    }

    // Compares whole records: a state has to be asked for with its suffix, as in stateReady.
    size_t count(const std::string& record) {
        return static_cast<size_t>(std::count(posted.begin(), posted.end(), record));
    }

    TempDir tree;
    std::shared_ptr<StreamLog> stream = std::make_shared<StreamLog>();
    std::vector<std::string> posted;
};

const std::string stateReady = std::string(NotificationName::indexStateChanged) + ":ready";
// Posted when a full walk begins, so the cases count this record to tell how many full builds took
// place.
const std::string stateScanning0 = std::string(NotificationName::indexStateChanged) + ":scanning(0)";

TEST_F(AppModelScenario, FirstStartWithoutAFileBuildsAndSaves) {
    EXPECT_FALSE(fs::exists(AppModel::indexURL()));
    AppModel& m = startModel();
    EXPECT_EQ(posted, (std::vector<std::string>{stateScanning0, NotificationName::indexReplaced, stateReady}))
        << "observers see the new index before they see ready";
    EXPECT_TRUE(m.state().isReady());
    EXPECT_TRUE(livePaths().count("/docs/report.pdf"));
    EXPECT_TRUE(livePaths().count("/project/node_modules"));
    EXPECT_FALSE(livePaths().count("/project/node_modules/pkg")) << "lean while indexSystem is off";

    struct stat status {};
    ASSERT_EQ(stat(AppModel::indexURL().c_str(), &status), 0);
    // The index lists the names of the user's files, so nobody but the owner may read it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(savedEntries(), livePaths().size());
    EXPECT_EQ(Settings::d().boolValue(SettingsKey::indexBuiltLean), true);
    // 500 is the id the fake stream gives here, where the case sets no currentId of its own.
    EXPECT_EQ(stream->startedFrom, std::vector<uint64_t>{500})
        << "the stream resumes from the id taken before the walk";
    EXPECT_EQ(AppModelProbe::lastEventId(m), 500u);
}

// The first build sets its watches before it walks, so that the stream replays what changes behind
// the walk: a file written in place moves no folder's time, and a walk before the watches would keep
// the size it saw.
TEST_F(AppModelScenario, AFirstBuildWalksWhatChangedBeforeItsWatchesWereSet) {
    stream->watching = false;
    // Runs just before the watches are set and changes the tree in three ways: a new file, a
    // removed one and one that grows in place. The last moves no folder's time, so only a walk
    // that comes afterwards sees the new size.
    stream->beforeWatching = [this] {
        writeFile(tree / "docs/before-the-watches.txt", "");
        fs::remove(tree / "personal/diary.txt");
        std::ofstream(tree / "docs/report.pdf", std::ios::binary | std::ios::app) << "written in place";
    };
    startModel();
    EXPECT_TRUE(livePaths().count("/docs/before-the-watches.txt"));
    EXPECT_FALSE(livePaths().count("/personal/diary.txt"));
    // The file began with the 3 bytes of "pdf" and got the 16 of "written in place", so a walk
    // made too early would have kept 3 instead of 19.
    EXPECT_EQ(model->read([](const FileIndex& index) {
        return index.size[static_cast<size_t>(*index.lookup("/docs/report.pdf"))];
    }),
              static_cast<int64_t>(fs::file_size(tree / "docs/report.pdf")));
    auto saved = FileIndex::readFile(AppModel::indexURL());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->first.lookup("/docs/before-the-watches.txt"));
}

TEST_F(AppModelScenario, SecondStartLoadsAndShowsReadyWithoutWalking) {
    startModel();
    // Written behind the model's back while no model change is replayed by the fake stream, so the
    // file could enter the index only through a walk.
    writeFile(tree / "docs/added-later.txt", "");
    AppModel& m = startModel();
    EXPECT_EQ(posted, (std::vector<std::string>{NotificationName::indexReplaced, stateReady}));
    EXPECT_FALSE(livePaths().count("/docs/added-later.txt")) << "nothing was walked";
    EXPECT_TRUE(livePaths().count("/docs/report.pdf"));
    EXPECT_EQ(stream->startedFrom, (std::vector<uint64_t>{500, 500})) << "replay from the saved id";
    EXPECT_TRUE(m.state().isReady());
}

TEST_F(AppModelScenario, AFileSavedWithoutAnEventIdLeadsToAFullBuild) {
    // An id of 0 saved in the file means that there is no point to replay from, so the next start
    // cannot trust the file to be brought up to date.
    stream->currentId = 0;
    startModel();
    writeFile(tree / "docs/added-later.txt", "");
    startModel();
    // Counts the second start alone, as startModel() cleared the records of the first.
    EXPECT_EQ(count(stateScanning0), 1u);
    EXPECT_TRUE(livePaths().count("/docs/added-later.txt"));
    EXPECT_TRUE(model->state().isReady());
}

// The events of an earlier process cannot be replayed: the loaded index answers at once and stays
// ready while a walk catches up with the disk, whose repairs the status line reports.
TEST_F(AppModelScenario, AFileThatCannotBeReplayedStaysReadyWhileAWalkCatchesUp) {
    startModel();
    writeFile(tree / "docs/added-later.txt", "");
    fs::remove(tree / "docs/old/draft.txt");
    // The stream now refuses to start, as when the saved id can no longer be replayed. The new id,
    // 700, lets the case tell the id taken before the walk from the saved 500.
    stream->canStart = false;
    stream->currentId = 700;
    AppModel& m = startModel();
    EXPECT_EQ(count(stateScanning0), 0u) << "searches are never refused during the catch-up";
    EXPECT_EQ(posted, (std::vector<std::string>{NotificationName::indexReplaced, stateReady,
                                                NotificationName::indexReplaced, stateReady}))
        << "the loaded index, then the walked one, then the report of the check";
    EXPECT_TRUE(livePaths().count("/docs/added-later.txt"));
    EXPECT_FALSE(livePaths().count("/docs/old/draft.txt"));
    ASSERT_TRUE(m.lastVerified());
    EXPECT_EQ(m.lastVerified()->second, 2) << "one file added, one removed";
    // The first start asked from 500, the second tried 500 and was refused, and the stream was
    // started from 700 once the walk was due.
    EXPECT_EQ(stream->startedFrom, (std::vector<uint64_t>{500, 500, 700}))
        << "the changes made during the walk are replayed from the id taken before it";
    EXPECT_EQ(AppModelProbe::lastEventId(m), 700u);
    auto saved = FileIndex::readFile(AppModel::indexURL());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->first.lookup("/docs/added-later.txt")) << "the repairs are saved";
}

TEST_F(AppModelScenario, ACatchUpThatFindsNothingNewSavesNothing) {
    startModel();
    stream->canStart = false;
    // Even a rewrite with equal contents would change the file's time, so an equal time shows that
    // no save took place.
    const auto before = fs::last_write_time(AppModel::indexURL());
    AppModel& m = startModel();
    ASSERT_TRUE(m.lastVerified());
    EXPECT_EQ(m.lastVerified()->second, 0);
    EXPECT_EQ(fs::last_write_time(AppModel::indexURL()), before);
}

TEST_F(AppModelScenario, DamagedOrForeignIndexFilesLeadToAFullBuild) {
    // An empty file, one cut off after four characters and plain text: each has to be turned down
    // by the reader and answered with one full walk.
    for (const char* content : {"", "TVK1", "garbage that is no index at all"}) {
        fs::create_directories(Paths::supportDir());
        writeFile(AppModel::indexURL(), content);
        startModel();
        EXPECT_EQ(count(stateScanning0), 1u) << content;
        EXPECT_TRUE(livePaths().count("/docs/report.pdf"));
    }
    // The save of the last round left a file here, and mkfifo() fails where something already
    // stands. Opening a FIFO for reading blocks until a writer comes, which is how a careless read
    // would hang.
    fs::remove(AppModel::indexURL());
    ASSERT_EQ(mkfifo(AppModel::indexURL().c_str(), 0600), 0);
    startModel();  // a FIFO must not hang the boot
    EXPECT_EQ(count(stateScanning0), 1u);
}

// A check note beside a saved index stands in for the check of a search that reads the file once,
// never for the start's: a damaged file that a note vouches for is walked again like any other.
TEST_F(AppModelScenario, ADamagedIndexThatItsCheckNoteVouchesForLeadsToAFullBuild) {
    startModel();
    // Taken once before the loop, because each round's rebuild writes a new file over the damaged
    // one.
    const std::string good = *readRegularFile(AppModel::indexURL(), size_t{1} << 30);
    for (const test::Damage& damage : test::layoutKeepingDamages()) {
        // The note says lean, as the settings do, so a difference of modes cannot be what causes
        // the walk.
        test::writeWithCheckNote(AppModel::indexURL(), test::damaged(good, damage), /*lean=*/true);
        startModel();
        EXPECT_EQ(count(stateScanning0), 1u) << damage.what;
        EXPECT_TRUE(livePaths().count("/docs/report.pdf")) << damage.what;
    }
}

TEST_F(AppModelScenario, SavedLeanIndexWithIndexSystemOnIsShownThenRebuiltInFull) {
    startModel();
    Settings::d().setBool(SettingsKey::indexSystem, true);
    startModel();
    // The lean index is announced and ready before the walk begins, so there is something to
    // search while the full one is built; the second pair belongs to the walk's result.
    EXPECT_EQ(posted, (std::vector<std::string>{NotificationName::indexReplaced, stateReady, stateScanning0,
                                                NotificationName::indexReplaced, stateReady}));
    EXPECT_TRUE(livePaths().count("/project/node_modules/pkg/index.js"));
    EXPECT_EQ(Settings::d().boolValue(SettingsKey::indexBuiltLean), false);
}

TEST_F(AppModelScenario, SavedFullIndexWithIndexSystemOffIsCompactedLeanAndSavedAtOnce) {
    Settings::d().setBool(SettingsKey::indexSystem, true);
    startModel();
    const size_t fullEntries = savedEntries();
    Settings::d().setBool(SettingsKey::indexSystem, false);
    startModel();
    EXPECT_EQ(count(stateScanning0), 0u);
    EXPECT_FALSE(livePaths().count("/project/node_modules/pkg"));
    // The two entries are pkg and its index.js; node_modules itself stays. No scan was announced,
    // so they were dropped from the loaded index and the file was written again without waiting
    // for the save timer.
    EXPECT_EQ(savedEntries(), fullEntries - 2) << "the saved file lost the node_modules contents";
    EXPECT_EQ(Settings::d().boolValue(SettingsKey::indexBuiltLean), true);
}

TEST_F(AppModelScenario, ExcludedFoldersAreNeitherWalkedNorLoaded) {
    // The walk compares disk paths; the loaded index is looked up by its own paths below "/".
    Settings::d().setStringList(SettingsKey::excludedFolders, {tree.str() + "/personal"});
    startModel();
    // A walk keeps the entry of an excluded folder and leaves out what is in it. Leaving out while
    // loading, as in the second half of this case, drops the folder's own entry as well.
    EXPECT_TRUE(livePaths().count("/personal"));
    EXPECT_FALSE(livePaths().count("/personal/diary.txt"));

    Settings::d().setStringList(SettingsKey::excludedFolders, {"/docs/old"});
    startModel();
    EXPECT_FALSE(livePaths().count("/docs/old"));
    EXPECT_TRUE(livePaths().count("/docs/report.pdf"));
}

// The tool's load, the application's start and a change of the setting read an entry that is not
// an absolute path alike: it leaves nothing out.
TEST_F(AppModelScenario, ExcludedEntriesThatAreNotAbsolutePathsLeaveNothingOut) {
    startModel();
    const std::set<std::string> whole = livePaths();
    for (const std::string entry : {"", "docs", "docs/old", "./docs", "~/docs"}) {
        SCOPED_TRACE("\"" + entry + "\"");
        Settings::d().setStringList(SettingsKey::excludedFolders, {entry});
        // Stands for the tool: it shares the saved file and the settings with the application but
        // gets no event stream.
        AppModel tool({main, center, timers, [](EventStream::Handler) { return nullptr; }});
        ASSERT_TRUE(tool.keeper().loadForTesting());
        EXPECT_EQ(livePaths(tool), whole) << "the tool";

        AppModel& running = startModel();
        EXPECT_EQ(livePaths(), whole) << "the application's start";
        // The clock does not move in this loop, so the removal of /personal stays in memory and
        // the next round loads the whole index again.
        running.setExcluded({entry, "/personal"});
        settle();
        EXPECT_TRUE(livePaths().count("/docs/old/draft.txt")) << "a change";
        EXPECT_FALSE(livePaths().count("/personal")) << "the absolute entry beside it";
    }
}

// An excluded folder is a folder however its path is written: the walk skips it and the events
// inside it are not taken.
TEST_F(AppModelScenario, AnExcludedFolderIsReadInItsNormalForm) {
    // The tree's path already begins with a slash, so this one starts with two, has another double
    // before "personal" and ends in "/./".
    Settings::d().setStringList(SettingsKey::excludedFolders, {"/" + tree.str() + "//personal/./"});
    startModel();
    EXPECT_TRUE(livePaths().count("/personal"));
    EXPECT_FALSE(livePaths().count("/personal/diary.txt"));
}

TEST_F(AppModelScenario, SetExcludedRemovesNewFoldersAndCoalescesItsContentNotifications) {
    AppModel& m = startModel();
    posted.clear();
    m.setExcluded({"/docs"});
    settle();
    EXPECT_FALSE(livePaths().count("/docs"));
    EXPECT_FALSE(livePaths().count("/docs/report.pdf"));

    // The first change sets a notification for 0.5 s later and the second, at 0.2 s, does not push
    // it back: nothing at 0.49 s, one at 0.50 s. The 2 s that follow show that the second change
    // left none of its own waiting.
    clock.advance(seconds(0.2));
    m.setExcluded({"/docs", "/project"});
    settle();
    EXPECT_FALSE(livePaths().count("/project"));
    clock.advance(seconds(0.29));
    main.drain();
    EXPECT_EQ(count(NotificationName::indexContentChanged), 0u);
    clock.advance(seconds(0.01));
    main.drain();
    EXPECT_EQ(count(NotificationName::indexContentChanged), 1u) << "two changes 0.2 s apart, one notification at 0.5 s";
    clock.advance(seconds(2));
    main.drain();
    EXPECT_EQ(count(NotificationName::indexContentChanged), 1u);

    m.setExcluded({"/docs", "/project", "/personal"});
    settle();
    clock.advance(seconds(0.5));
    main.drain();
    EXPECT_EQ(count(NotificationName::indexContentChanged), 2u) << "a later change is announced again";

    // Dropping /docs and /personal from the list has to read them from the disk again, since their
    // entries were removed from the index.
    m.setExcluded({"/project"});
    settle();
    EXPECT_TRUE(livePaths().count("/docs/old/draft.txt")) << "a folder no longer excluded is read again";
    EXPECT_TRUE(livePaths().count("/personal/diary.txt"));
    EXPECT_FALSE(livePaths().count("/project"));
}

TEST_F(AppModelScenario, SaveTimerSavesAChangedIndexEveryFiveMinutes) {
    AppModel& m = startModel();
    // Drops two live entries, /personal and its diary, but the file still holds them until the
    // timer's tick at 300 s.
    m.setExcluded({"/personal"});
    settle();
    const size_t before = savedEntries();
    clock.advance(seconds(299));
    settle();
    EXPECT_EQ(savedEntries(), before);
    clock.advance(seconds(1));
    settle();
    EXPECT_EQ(savedEntries(), before - 2);

    // Unchanged since: the next tick writes nothing; a change is saved at the tick after it.
    fs::remove(AppModel::indexURL());
    // With the file removed, any write at this tick would show as a new file.
    clock.advance(seconds(300));
    settle();
    EXPECT_FALSE(fs::exists(AppModel::indexURL())) << "nothing changed, nothing saved";
    // The change falls right after the tick at 600 s, so its save is due at 900 s: nothing after
    // 299 s, and the file a second later.
    m.setExcluded({"/personal", "/docs/old"});
    settle();
    clock.advance(seconds(299));
    settle();
    EXPECT_FALSE(fs::exists(AppModel::indexURL()));
    clock.advance(seconds(1));
    settle();
    // Two entries for /personal and two for /docs/old are now gone.
    EXPECT_EQ(savedEntries(), before - 4);
}

TEST_F(AppModelScenario, VerificationRunsFirstAfterNinetySecondsThenHourly) {
    AppModel& m = startModel();
    posted.clear();
    const struct {
        double advance;
        size_t verifications;
    } steps[] = {{89, 0}, {1, 1}, {3599, 1}, {1, 2}, {3600, 3}};
    double elapsed = 0;
    for (const auto& step : steps) {
        clock.advance(seconds(step.advance));
        elapsed += step.advance;
        settle();
        EXPECT_EQ(count(stateReady), step.verifications) << "after " << elapsed << " s";
        EXPECT_EQ(m.lastVerified().has_value(), step.verifications > 0) << "after " << elapsed << " s";
    }

    // Nothing to verify: a walk that found nothing left the index empty.
    TempDir empty;
    // Built by hand, because startModel() would use the fixture's tree. With the saved file
    // removed as well, the start has to walk the empty folder.
    model = std::make_unique<AppModel>(AppModel::Services{
        main, center, timers, [log = stream](EventStream::Handler) { return std::make_unique<FakeEventStream>(log); },
        empty.str()});
    fs::remove(AppModel::indexURL());
    model->start();
    settle();
    clock.advance(seconds(90));
    settle();
    EXPECT_FALSE(model->lastVerified().has_value());
}

TEST_F(AppModelScenario, IndexModeChangesBuildOrCompactOnlyWhenTheIndexDoesNotMatch) {
    AppModel& m = startModel();
    posted.clear();
    m.indexModeChanged();  // lean index, indexSystem off: matches
    settle();
    EXPECT_TRUE(posted.empty());

    Settings::d().setBool(SettingsKey::indexSystem, true);
    m.indexModeChanged();
    settle();
    EXPECT_EQ(count(stateScanning0), 1u);
    EXPECT_TRUE(livePaths().count("/project/node_modules/pkg/index.js"));

    posted.clear();
    Settings::d().setBool(SettingsKey::indexSystem, false);
    m.indexModeChanged();
    settle();
    // Content notifications are gathered for half a second, so the clock has to pass that before
    // the one from compacting can be counted.
    clock.advance(seconds(0.5));
    main.drain();
    EXPECT_EQ(count(stateScanning0), 0u) << "going lean compacts, it does not walk";
    EXPECT_FALSE(livePaths().count("/project/node_modules/pkg"));
    EXPECT_EQ(count(NotificationName::indexReplaced), 1u);
    EXPECT_EQ(count(NotificationName::indexContentChanged), 1u);
    EXPECT_EQ(Settings::d().boolValue(SettingsKey::indexBuiltLean), true);
}

// The model follows the settings it is handed, not the settings file, and reads them again when
// told they changed.
TEST_F(AppModelScenario, TheSettingsHandedInDecideWhatIsIndexedAndHowItWasBuilt) {
    test::FakeIndexSettings settings;
    // The settings handed in and the settings file contradict each other on both points, so a
    // value read from the wrong place fails one of the checks below.
    settings.setIndexSystem(true);
    settings.setExcludedFolders({tree.str() + "/personal"});
    Settings::d().setBool(SettingsKey::indexSystem, false);
    Settings::d().setStringList(SettingsKey::excludedFolders, {tree.str() + "/docs"});

    model = std::make_unique<AppModel>(AppModel::Services{
        main, center, timers, [log = stream](EventStream::Handler) { return std::make_unique<FakeEventStream>(log); },
        tree.str(), settings});
    model->start();
    settle();
    EXPECT_TRUE(livePaths().count("/project/node_modules/pkg/index.js")) << "indexed in full";
    EXPECT_FALSE(livePaths().count("/personal/diary.txt"));
    EXPECT_TRUE(livePaths().count("/docs/report.pdf"));
    EXPECT_EQ(settings.indexBuiltLean(), false);
    // The flag went to the settings handed in; the file's own was never set.
    EXPECT_EQ(Settings::d().boolValue(SettingsKey::indexBuiltLean), std::nullopt);

    settings.setIndexSystem(false);
    model->indexModeChanged();
    settle();
    EXPECT_FALSE(livePaths().count("/project/node_modules/pkg")) << "compacted lean";
    EXPECT_EQ(settings.indexBuiltLean(), true);
    // The settings end with this body, while the model is a member of the fixture and would
    // otherwise live on after them.
    model.reset();
}

// A link at index.bin is replaced by the saved index, whatever it leads to, which is left as it was;
// anything else that is not a file is never replaced, and the save says so (each refusal follows
// a save that worked, so each is told).
TEST_F(AppModelScenario, ASavedIndexReplacesALinkAtItsPlaceButNothingElseThatIsNotAFile) {
    const fs::path elsewhere = home.dir() / "elsewhere";
    const struct {
        const char* what;
        std::function<void(const fs::path& at)> make;
        bool saved;
    } cases[] = {
        {"link to a file",
         [&](const fs::path& at) {
             writeFile(elsewhere / "index.bin", "old");
             fs::create_symlink(elsewhere / "index.bin", at);
         },
         true},
        {"fifo", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, false},
        {"link to nothing yet", [&](const fs::path& at) { fs::create_symlink(elsewhere / "index.bin", at); }, true},
        {"link to a fifo",
         [&](const fs::path& at) {
             ASSERT_EQ(mkfifo((elsewhere / "pipe").c_str(), 0600), 0);
             fs::create_symlink(elsewhere / "pipe", at);
         },
         true},
    };
    AppModel& m = startModel();
    // From here on a failed save is also written to stderr, which the loop captures and compares.
    m.keeper().saved().reportFailures();
    const fs::path index = AppModel::indexURL();
    // What stands at a name, and the text of a file there.
    const auto standing = [](const fs::path& path) {
        // symlink_status() looks at the name itself, so a link is told as a link wherever it
        // leads. Text is read for regular files alone, which keeps a FIFO from being opened.
        const fs::file_type type = fs::symlink_status(path).type();
        std::string told = std::to_string(static_cast<int>(type));
        if (type == fs::file_type::regular) told += " " + readRegularFile(path.string(), 1 << 20).value_or("");
        return told;
    };
    for (const auto& c : cases) {
        fs::remove(index);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        c.make(index);
        const std::string before = standing(index),
                          elsewhereBefore = standing(elsewhere / "index.bin") + standing(elsewhere / "pipe");
        // Spans the rebuild and the settling, so it catches whatever the save of this round
        // prints.
        testing::internal::CaptureStderr();
        m.rebuild();
        settle();
        const std::string said = testing::internal::GetCapturedStderr();
        // Holds for the replaced links too: the save puts a file at the link's place and does not
        // write through it.
        EXPECT_EQ(standing(elsewhere / "index.bin") + standing(elsewhere / "pipe"), elsewhereBefore) << c.what;
        if (c.saved) {
            EXPECT_EQ(outcomeOf(m.keeper().saved().lastSave()), done) << c.what;
            EXPECT_EQ(said, "") << c.what;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(index))) << c.what;
            EXPECT_GT(savedEntries(), 0u) << c.what;
        } else {
            const std::string refusal =
                "Zarvo: the index could not be saved to " + index.string() + ": not a regular file";
            EXPECT_EQ(outcomeOf(m.keeper().saved().lastSave()), refusal) << c.what;
            EXPECT_EQ(said, refusal + "\n") << c.what;
            EXPECT_EQ(standing(index), before) << c.what;
        }
    }
}

TEST_F(AppModelScenario, AFailedWriteKeepsTheBuiltLeanFlagOfTheFileOnDisk) {
    // The flag describes the file on disk, not the index in memory. Started full, the file is
    // saved with the flag false; the switch to lean then succeeds in memory but cannot be saved,
    // so the flag has to remain false. The second round is the mirror of this.
    for (const bool startFull : {true, false}) {
        // The round before left a folder with a file in it here, which a plain remove() would
        // refuse.
        fs::remove_all(AppModel::indexURL());
        Settings::d().setBool(SettingsKey::indexSystem, startFull);
        AppModel& m = startModel();
        ASSERT_EQ(Settings::d().boolValue(SettingsKey::indexBuiltLean), !startFull);
        // A folder in the file's place makes the replace fail.
        fs::remove(AppModel::indexURL());
        writeFile(fs::path(AppModel::indexURL()) / "blocker", "");
        Settings::d().setBool(SettingsKey::indexSystem, !startFull);
        m.indexModeChanged();
        settle();
        EXPECT_EQ(Settings::d().boolValue(SettingsKey::indexBuiltLean), !startFull) << "started full: " << startFull;
    }
}

TEST_F(AppModelScenario, AFailedSaveIsKeptAndToldOnceForEachKindUntilASaveSucceeds) {
    auto reason = [](int error) {
        return "Zarvo: the index could not be saved to " + AppModel::indexURL() + ": " +
               std::generic_category().message(error);
    };
    // Makes index.bin a folder with something in it, so that putting a file in its place fails
    // with EISDIR.
    writeFile(fs::path(AppModel::indexURL()) / "blocker", "");
    AppModel& m = startModel();
    EXPECT_EQ(outcomeOf(m.keeper().saved().lastSave()), reason(EISDIR)) << "the first build's save, before anyone asked for reports";

    // Switched on after one failure was already kept. The two rebuilds that follow fail alike and
    // give one line between them.
    m.keeper().saved().reportFailures();
    testing::internal::CaptureStderr();
    m.rebuild();
    settle();
    m.rebuild();
    settle();
    // Another kind: the support folder is a file.
    const fs::path support = Paths::supportDir();
    // A file where the support folder should be gives a different failure, which is told although
    // the last one was told too.
    fs::remove_all(support);
    writeFile(support, "");
    m.rebuild();
    settle();
    const std::string noFolder = "Zarvo: the index could not be saved to " + AppModel::indexURL() +
                                 ": the support folder " + support.string() + " could not be created (Not a directory)";
    EXPECT_EQ(outcomeOf(m.keeper().saved().lastSave()), noFolder);
    // With the obstacle gone the save works, and this success makes the EISDIR told earlier count
    // as new again. The case therefore expects three lines: EISDIR, the missing folder, EISDIR.
    fs::remove(support);
    m.rebuild();
    settle();
    EXPECT_EQ(outcomeOf(m.keeper().saved().lastSave()), done);
    EXPECT_GT(savedEntries(), 0u);
    fs::remove(AppModel::indexURL());
    writeFile(fs::path(AppModel::indexURL()) / "blocker", "");
    m.rebuild();
    settle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), reason(EISDIR) + "\n" + noFolder + "\n" + reason(EISDIR) + "\n")
        << "once a kind, and again after a save succeeded";
}

TEST_F(AppModelScenario, StartRemovesCopiesOfTheIndexThatAnEndedSaveLeft) {
    const fs::path support = Paths::supportDir();
    writeFile(support / "index.bin.tmp-Old123", "copy");
    writeFile(support / "index.bin.tmp-New456", "copy");  // a save killed a moment ago
    writeFile(support / "index.bin.tmp-Run789", "copy");
    // One copy looks two minutes old and one is fresh, and both have to go, so age alone does not
    // protect a copy. The third stays because it is locked.
    fs::last_write_time(support / "index.bin.tmp-Old123", fs::file_time_type::clock::now() - std::chrono::minutes(2));
    const int writing = ::open((support / "index.bin.tmp-Run789").c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the opened file and not to the process, so the model's own attempt on
    // this copy meets the lock although it runs in the same process.
    ASSERT_EQ(::flock(writing, LOCK_EX), 0);  // as a save still running holds it
    startModel();
    EXPECT_FALSE(fs::exists(support / "index.bin.tmp-Old123"));
    EXPECT_FALSE(fs::exists(support / "index.bin.tmp-New456"));
    EXPECT_TRUE(fs::exists(support / "index.bin.tmp-Run789"));
    ::close(writing);
    EXPECT_GT(savedEntries(), 0u);
}

TEST_F(AppModelScenario, AWalkThatFindsNothingKeepsTheLiveIndex) {
    startModel();
    const auto before = livePaths();
    fs::remove_all(tree.path());  // the disk went away
    model->rebuild();
    settle();
    EXPECT_EQ(livePaths(), before);
    EXPECT_TRUE(model->state().isReady());
    // The one replacement is that of the start, whose records were not cleared; the empty walk
    // added none.
    EXPECT_EQ(count(NotificationName::indexReplaced), 1u);
    fs::create_directories(tree.path());
}

TEST(AppModelCompaction, ThresholdsForCompactingAtSave) {
    // The rows fit a limit of 50,000 deleted entries or a tenth of all, whichever is greater,
    // where the limit itself does not yet compact. Of 400,000 entries, 50,000 deleted stay
    // although that is an eighth; of 1,000,000 it takes 100,001.
    const struct {
        int64_t entries, deleted;
        bool compacts;
    } cases[] = {
        {400'000, 50'000, false}, {400'000, 50'001, true},     {499'999, 50'001, true},    {500'000, 50'000, false},
        {500'000, 50'001, true},  {1'000'000, 100'000, false}, {1'000'000, 100'001, true}, {10, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedIndex::compactsAtSave(c.entries, c.deleted), c.compacts) << c.entries << " " << c.deleted;
}

TEST_F(AppModelScenario, SaveCompactsAnIndexHeavyWithDeletedEntries) {
    AppModel& m = startModel();
    FileIndex heavy;
    test::addRoot(heavy);
    std::vector<int32_t> folders;
    for (int f = 0; f < 600; ++f) {
        folders.push_back(test::add(heavy, {.name = "d" + std::to_string(f), .in = 0, .folder = true, .mtime = 1}));
        for (int i = 0; i < 100; ++i)
            test::add(heavy, {.name = "f" + std::to_string(i), .in = folders.back(), .size = 1, .mtime = 1});
    }
    // Removing a folder takes its 100 files along, so 501 folders make 501 * 101 deleted entries,
    // past both 50,000 and a tenth of the total. The root, 99 folders and 9,900 files remain,
    // 10,000 in all.
    for (int f = 0; f < 501; ++f) heavy.remove(folders[static_cast<size_t>(f)]);  // 50,601 deleted of 60,601
    AppModelProbe::install(m, std::move(heavy));
    posted.clear();
    m.keeper().saveOnQuit();
    main.drain();
    // Compacting gives entries new ids, so observers have to hear that the live index was
    // replaced, not just that a file was written.
    EXPECT_EQ(count(NotificationName::indexReplaced), 1u);
    EXPECT_EQ(savedEntries(), 60'601u - 50'601u);
    EXPECT_EQ(m.read([](const FileIndex& index) { return index.deletedCount; }), 0);
}

// Below the threshold the live index keeps its deleted entries and ids, but the file holds its
// compaction: loaders take it as it stands and get the ids that compacting the live index gives.
TEST_F(AppModelScenario, SaveWritesTheCompactionOfAnIndexWithAFewDeletedEntries) {
    AppModel& m = startModel();
    FileIndex live;
    test::addRoot(live);
    for (int f = 0; f < 20; ++f) {
        const int32_t folder = test::add(live, {.name = "d" + std::to_string(f), .in = 0, .folder = true, .mtime = 1});
        for (int i = 0; i < 5; ++i)
            test::add(live, {.name = "f" + std::to_string(i), .in = folder, .size = 1, .mtime = 1});
    }
    // Ids are given in order: the root is 0 and folder f is 1 + 6 * f, followed by its five files.
    // So 3 lies in d0, 17 in d2, and 40 and 41 in d6; all four are files, and of the 121 entries
    // 117 stay live.
    for (const int32_t id : {3, 17, 40, 41}) live.remove(id);
    const int64_t deleted = live.deletedCount;
    const auto pathsById = [](const FileIndex& index) {
        std::vector<std::string> paths;
        for (size_t id = 0; id < index.count(); ++id) paths.push_back(index.path(static_cast<int64_t>(id)));
        return paths;
    };
    // Taken before the index is moved into the model, as the yardstick for the ids a loader gets.
    const std::vector<std::string> compacted = pathsById(live.compacted());
    AppModelProbe::install(m, std::move(live));
    posted.clear();
    m.keeper().saveOnQuit();
    main.drain();
    EXPECT_EQ(count(NotificationName::indexReplaced), 0u);
    EXPECT_EQ(m.read([](const FileIndex& index) { return index.deletedCount; }), deleted);
    const auto saved = FileIndex::readFile(AppModel::indexURL());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first.deletedCount, 0);
    // Asks for the mode the live index has, so that the loader has no reason to drop entries on
    // its own account.
    const auto loaded =
        FileIndex::readForLoading(AppModel::indexURL(), m.read([](const FileIndex& index) { return index.lean; }));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(pathsById(loaded->first), compacted);
}

TEST_F(AppModelScenario, QuittingDuringAFullBuildStopsTheWalkAndSavesNothing) {
    std::promise<void> release;
    // The build stops the stream before it walks, so a stop that waits for this promise keeps the
    // build at its beginning until the case lets it go.
    stream->holdStops = release.get_future().share();
    model = std::make_unique<AppModel>(AppModel::Services{
        main, center, timers, [log = stream](EventStream::Handler) { return std::make_unique<FakeEventStream>(log); },
        tree.str()});
    model->start();
    // Waits up to about 10 s for the build to begin on its own thread; the assertion after the
    // loop tells if it did not.
    for (int i = 0; i < 10'000 && !model->keeper().isBuilding(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(model->keeper().isBuilding());
    model->keeper().saveOnQuit();  // returns at once: the build holds the index queue
    release.set_value();  // the walk begins after the quit
    settle();
    EXPECT_FALSE(model->keeper().isBuilding());
    EXPECT_FALSE(fs::exists(AppModel::indexURL())) << "nothing of a stopped walk is saved";
    EXPECT_EQ(count(NotificationName::indexReplaced), 0u);
}

// Setting up the watches of a large tree (here the folders a full index adds) holds the index queue
// for as long as it takes: a quit ends the stream and does not wait for them.
TEST_F(AppModelScenario, QuittingWhileTheWatchesOfATreeAreSetUpDoesNotWaitForThem) {
    AppModel& m = startModel();
    stream->watchTreesWait = true;
    Settings::d().setBool(SettingsKey::indexSystem, true);
    m.indexModeChanged();
    ASSERT_TRUE(test::eventually([&] { return stream->watchTreesHeld > 0; }, std::chrono::seconds(30)));
    // The quit runs on a thread of its own, so that one that does wait for the watches fails the
    // check after 30 s and does not hang the test.
    auto quit = std::async(std::launch::async, [&] { m.keeper().saveOnQuit(); });
    const bool returned = quit.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Comes after the result was taken: it lets go of held watches, so that the wait below ends
    // even when the quit was stuck.
    stream->end();
    EXPECT_TRUE(returned) << "the quit waited for the watches";
    quit.wait();
}

// The loaded index is kept, and saved only when it changed.
TEST_F(AppModelScenario, QuittingDuringTheCatchUpKeepsTheLoadedIndex) {
    startModel();
    const auto before = fs::last_write_time(AppModel::indexURL());
    writeFile(tree / "docs/added-later.txt", "");
    stream->canStart = false;
    // Ended before the hold is set, so that nothing the old model does with the stream at its end
    // is held as well.
    model.reset();
    posted.clear();
    std::promise<void> release;
    stream->holdStops = release.get_future().share();  // the catch-up stops the stream before it walks
    model = std::make_unique<AppModel>(AppModel::Services{
        main, center, timers, [log = stream](EventStream::Handler) { return std::make_unique<FakeEventStream>(log); },
        tree.str()});
    // Taken before the start, so that one more stop shows that the catch-up has reached the point
    // where it is held.
    const int stopsBefore = stream->stops;
    model->start();
    ASSERT_TRUE(test::eventually([&] { return stream->stops > stopsBefore; }, std::chrono::seconds(30)));
    auto quit = std::async(std::launch::async, [&] { model->keeper().saveOnQuit(); });
    // The hold is released only after the quit has been noted, so the walk finds it already there
    // and its result must not be swapped in.
    EXPECT_TRUE(test::eventually([&] { return AppModelProbe::quitting(*model); }, std::chrono::seconds(30)));
    release.set_value();
    EXPECT_EQ(quit.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    quit.wait();
    settle();
    EXPECT_TRUE(model->state().isReady());
    EXPECT_TRUE(livePaths().count("/docs/report.pdf"));
    EXPECT_FALSE(livePaths().count("/docs/added-later.txt")) << "the walk stopped before it was swapped in";
    EXPECT_FALSE(model->lastVerified());
    EXPECT_EQ(fs::last_write_time(AppModel::indexURL()), before);
}

TEST_F(AppModelScenario, QuittingBeforeAQueuedFullBuildBeginsDoesNotWaitForIt) {
    AppModel& m = startModel();
    std::promise<void> holdQueue;
    // Occupies the index queue, so the rebuild below has to wait its turn. The future is shared to
    // make the task copyable.
    m.keeper().live().queue().async([held = holdQueue.get_future().share()] { held.wait(); });
    m.rebuild();  // queued behind the held task
    std::promise<void> release;
    // A trap for a build that begins after all: it would hang in its stop, the quit would not
    // return within 30 s and the check would fail. The release further down then lets the case
    // end.
    stream->holdStops = release.get_future().share();  // a build that begins is held at its start
    auto quit = std::async(std::launch::async, [&] { m.keeper().saveOnQuit(); });
    // Released only once the quit has begun, so the queued build is the one that must not begin.
    EXPECT_TRUE(test::eventually([&] { return AppModelProbe::quitting(m); }, std::chrono::seconds(30)));
    holdQueue.set_value();
    const bool returned = quit.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(returned) << "the quit waited for a build that began after it";
    quit.wait();
    EXPECT_FALSE(m.keeper().isBuilding());
}

// A saved file that holds nothing a compaction would drop is loaded as it stands, ids and all; one
// with a deleted entry is compacted. Either way the excluded folders are gone afterwards.
TEST_F(AppModelScenario, LoadKeepsASavedFileThatNeedsNoCompaction) {
    Settings::d().setBool("indexSystem", true);
    Settings::d().setStringList("excludedFolders", {"/docs/old"});
    FileIndex saved;
    const int32_t root = test::addRoot(saved);
    const int32_t docs = test::add(saved, {.name = "docs", .in = root, .folder = true});
    test::add(saved, {.name = "report.pdf", .in = docs, .size = 3});
    const int32_t old = test::add(saved, {.name = "old", .in = docs, .folder = true});
    test::add(saved, {.name = "draft.txt", .in = old});
    test::add(saved, {.name = "notes.txt", .in = docs});
    for (const bool withDeleted : {false, true}) {
        FileIndex file = saved;
        // The file is added and removed in one step, which leaves one deleted entry and otherwise
        // the same contents as the first round.
        if (withDeleted) file.remove(test::add(file, {.name = "gone.txt", .in = docs}));
        ASSERT_TRUE(Paths::createSupportDir());
        ASSERT_TRUE(AtomicFile::write(AppModel::indexURL(), file.serialize(1), 0600));
        AppModel plain({main, center, timers,
                        [log = stream](EventStream::Handler) { return std::make_unique<FakeEventStream>(log); }});
        ASSERT_TRUE(plain.keeper().loadForTesting());
        // Copies the index out, so that the checks can look at it without staying inside the read.
        FileIndex probe = plain.read([](const FileIndex& loaded) { return loaded; });
        EXPECT_FALSE(probe.lean);
        // The names are compared as stored. Without a deleted entry they are the file's own; in
        // the second round the compaction dropped "gone.txt", so they differ.
        EXPECT_EQ(probe.names == file.names, !withDeleted) << "kept as read, not renumbered";
        // Equal in both rounds: the compaction drops the one deleted entry, while the excluded
        // /docs/old and its file are merely marked deleted and still count.
        EXPECT_EQ(probe.count(), saved.count());
        if (!withDeleted) {
            EXPECT_EQ(probe.parent, file.parent);
            EXPECT_EQ(probe.lower, file.lower);
        }
        EXPECT_TRUE(probe.lookup("/docs/report.pdf"));
        EXPECT_TRUE(probe.lookup("/docs/notes.txt"));
        EXPECT_FALSE(probe.lookup("/docs/old")) << "excluded";
        EXPECT_FALSE(probe.lookup("/docs/gone.txt"));
    }
}

// An index saved before the user's own home was told apart from the noisy folders above it holds
// the home as noisy without its files (/root), or lacks it with the folders above it
// (/srv/users/ann): a start walks the home again, and its files are found as the user's own.
TEST_F(AppModelScenario, AHomeSavedAsANoisyFolderIsWalkedAgainAtTheStart) {
    for (const std::string own : {"/root", "/srv/users/ann"}) {
        writeFile(tree.str() + own + "/notes/README.md", "");
        test::ScopedEnv root{"TOVRICK_INDEX_ROOT", tree.str()};
        {
            // With the home elsewhere, the scan takes this round's folder for any other system
            // folder and so makes an index like the one saved before.
            test::ScopedEnv elsewhere{"HOME", "/nonexistent-home"};
            const FileIndex before = FileIndex::scan(tree.str(), {}, true);
            const std::optional<int32_t> saved = before.lookup(own);
            EXPECT_TRUE(!saved || (before.flags[static_cast<size_t>(*saved)] & EntryFlag::noisy)) << own;
            EXPECT_FALSE(before.lookup(own + "/notes/README.md")) << own;
            ASSERT_TRUE(Paths::createSupportDir());
            // The id is not 0, so the start loads this file and does not answer it with a full
            // build.
            ASSERT_TRUE(before.writeFile(AppModel::indexURL(), 500));
            // The file was written without the model, so the flag that goes with it has to be set
            // by hand.
            Settings::d().setBool(SettingsKey::indexBuiltLean, true);
        }
        // Now the same folder is the user's home, which the loaded index contradicts; the start
        // has to notice and walk it.
        test::ScopedEnv ownHome{"HOME", tree.str() + own};
        startModel();
        const auto [homeFlags, fileFlags] = model->read([&](const FileIndex& index) {
            const auto flagsOf = [&](const std::string& path) {
                const std::optional<int32_t> id = index.lookup(path);
                return id ? std::optional(index.flags[static_cast<size_t>(*id)]) : std::nullopt;
            };
            return std::pair(flagsOf(own), flagsOf(own + "/notes/README.md"));
        });
        ASSERT_TRUE(homeFlags && fileFlags) << own;
        EXPECT_FALSE(*homeFlags & EntryFlag::noisy) << own;
        EXPECT_FALSE(*fileFlags & EntryFlag::noisy) << own;
        // The model ends while both variables still hold, as they are restored when the round is
        // over.
        model.reset();
    }
}

TEST_F(AppModelScenario, LoadForTestingReadsTheSavedFileOrWalksTheTestRoot) {
    AppModel plain({main, center, timers,
                    [log = stream](EventStream::Handler) { return std::make_unique<FakeEventStream>(log); }});
    // Without a saved file and without a test root there is nothing to load from. The blocks below
    // go through an empty root, a good one and a missing one.
    EXPECT_FALSE(plain.keeper().loadForTesting()) << "no saved file yet";

    {
        TempDir empty;
        ScopedEnv root("TOVRICK_INDEX_ROOT", empty.str());
        EXPECT_FALSE(plain.keeper().loadForTesting()) << "only the root entry";
    }
    {
        ScopedEnv root("TOVRICK_INDEX_ROOT", tree.str());
        EXPECT_TRUE(plain.keeper().loadForTesting());
    }
    {
        ScopedEnv root("TOVRICK_INDEX_ROOT", tree.str() + "/missing");
        EXPECT_FALSE(plain.keeper().loadForTesting());
        EXPECT_TRUE(plain.read([](const FileIndex& index) { return index.lookup("/docs/report.pdf"); }))
            << "a walk that cannot start keeps the loaded index";
    }

    startModel();
    EXPECT_TRUE(plain.keeper().loadForTesting());
    main.drain();
    EXPECT_TRUE(plain.state().isLoading()) << "nothing starts and the state stays";
    // The single start belongs to the model of startModel(); loading for a test starts no stream.
    EXPECT_TRUE(stream->startedFrom.size() == 1u);

    // A file with event id 0 would be rebuilt by the boot; the test load takes it as it is.
    fs::remove(AppModel::indexURL());
    stream->currentId = 0;
    startModel();
    Settings::d().setStringList(SettingsKey::excludedFolders, {"/docs/old"});
    AppModel excluding({main, center, timers,
                        [log = stream](EventStream::Handler) { return std::make_unique<FakeEventStream>(log); }});
    EXPECT_TRUE(excluding.keeper().loadForTesting());
    // The excluded folder is left out here too, although this load skips the check of the event
    // id.
    excluding.read([](const FileIndex& index) {
        EXPECT_FALSE(index.lookup("/docs/old"));
        EXPECT_TRUE(index.lookup("/docs/report.pdf"));
    });
}

TEST_F(AppModelScenario, StateIsReadableFromOtherThreads) {
    startModel();
    IndexState seen;
    // Joined before the result is read, so the only thing shared with the other thread is the
    // model itself.
    std::thread([&] { seen = model->state(); }).join();
    EXPECT_TRUE(seen.isReady());
}

TEST(AppModelShared, CreatingTheSharedModelStartsNothing) {
    TempHome home;
    AppModel& model = AppModel::shared();
    EXPECT_EQ(&model, &AppModel::shared());
    EXPECT_TRUE(model.state().isLoading());
    // The home is a fresh temporary one, so a folder made by merely creating the model would show
    // up here.
    EXPECT_FALSE(fs::exists(home.dir() / ".local/share/Zarvo"));
    EXPECT_FALSE(fs::exists(home.dir() / ".config/Zarvo"));
    EXPECT_EQ(model.read([](const FileIndex& index) { return index.count(); }), 0u);
}

TEST(AppModelPaths, EnvironmentSwitchesReplaceHomeAndUserName) {
    TempHome home;
    EXPECT_EQ(Paths::homeDir(), home.str());
    EXPECT_EQ(AppModel::indexURL(), home.str() + "/.local/share/Zarvo/index.bin");
    const struct {
        const char* value;  // a present variable wins even when empty
    } cases[] = {{"/somewhere/else"}, {""}};
    for (const auto& c : cases) {
        ScopedEnv otherHome("TOVRICK_HOME", c.value), name("TOVRICK_USER_NAME", c.value);
        EXPECT_EQ(Paths::homeDir(), c.value);
        EXPECT_EQ(Paths::userFullName(), c.value);
        EXPECT_EQ(AppModel::indexURL(), home.str() + "/.local/share/Zarvo/index.bin")
            << "the index stays in the user's own support folder";
    }
}

TEST(Change, KindsHaveTheirDisplayNames) {
    const struct {
        Change::Kind kind;
        const char* raw;
    } cases[] = {{Change::Kind::created, "Created"},
                 {Change::Kind::modified, "Modified"},
                 {Change::Kind::deleted, "Deleted"},
                 {Change::Kind::movedIn, "Moved in"},
                 {Change::Kind::movedAway, "Moved away"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Change::rawValue(c.kind), c.raw);
        EXPECT_EQ(Change::kindFromRawValue(c.raw), c.kind);
    }
    // The names are matched exactly: a small first letter is enough to be turned down.
    EXPECT_FALSE(Change::kindFromRawValue("created"));
    EXPECT_FALSE(Change::kindFromRawValue(""));
}

// Searchers read from their own threads while the index queue swaps whole indexes in: each read
// sees one index whole, and the lookups, which fill the index's caches, never meet each other.
TEST(AppModelDoor, ReadersSeeEachIndexWholeWhileTheQueueReplacesIt) {
    test::StandaloneModel standalone;
    AppModel& model = standalone.model;
    // The root, docs and `files` files, named f0 upwards. A whole index of n files therefore has n
    // + 2 entries, holds f(n-1) and lacks f(n), which is what the readers check.
    const auto withFiles = [](int files) {
        FileIndex index;
        const int32_t docs = test::add(index, {.name = "docs", .in = test::addRoot(index), .folder = true});
        for (int i = 0; i < files; ++i)
            test::add(index, {.name = "f" + std::to_string(i), .in = docs, .size = 1, .mtime = 1});
        return index;
    };
    // Comes before the readers start: on an empty index, count() - 2 would wrap around.
    model.keeper().live().install(withFiles(1));
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                const bool whole = model.read([](const FileIndex& index) {
                    const size_t files = index.count() - 2;
                    return index.lookup("/docs/f" + std::to_string(files - 1)).has_value() &&
                           !index.lookup("/docs/f" + std::to_string(files)).has_value();
                });
                if (!whole) ++mixed;
            }
        });
    }
    for (int files = 2; files < 300; ++files)
        model.keeper().live().edit([&, files](FileIndex& live) { live = withFiles(files); });
    // Waits for the 298 queued swaps. They refer to withFiles by reference, so they have to be
    // done before this body ends, and the readers go on checking until the last one.
    model.keeper().live().queue().sync([] {});
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(mixed, 0);
}

// Searchers do not wait for each other: two readers are inside the door at once, and the name
// counts and lookups they start on a fresh index come out whole for both.
TEST(AppModelDoor, ReadersAreInsideTogether) {
    test::StandaloneModel standalone;
    AppModel& model = standalone.model;
    test::IndexBuilder files;
    // docs gets id 1 after the root, so file i has id i + 2. Even ones have names of their own;
    // the 2,500 odd ones are all called "twin".
    const int32_t docs = files.add({.name = "docs", .folder = true});
    for (int i = 0; i < 5000; ++i)
        files.add({.name = i % 2 ? "twin" : "f" + std::to_string(i), .in = docs, .size = 1, .mtime = 1});
    files.installIn(model);  // a copy, whose names are not counted yet

    std::atomic<int> inside{0};
    const auto reader = [&] {
        return model.read([&](const FileIndex& index) {
            ++inside;
            // Each reader waits inside for the other. If reads shut each other out, the second
            // could not come in; the limit of 10 s turns that into a failure and not a hang.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (inside < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            bool whole = inside >= 2;
            for (int i = 0; i < 5000; i += 2) whole = whole && index.lookup("/docs/f" + std::to_string(i)) == i + 2;
            // Id 3 is file 1, the first "twin", so its name has to be counted 2,500 times. Both
            // readers ask for this on an index not yet counted, at about the same time.
            return whole && index.nameCount(3) == 2500;
        });
    };
    auto other = std::async(std::launch::async, reader);
    EXPECT_TRUE(reader());
    EXPECT_TRUE(other.get());
}

}  // namespace
}  // namespace zarvo
