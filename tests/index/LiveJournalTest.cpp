// The application model kept current by the inotify journal, end to end on a temporary tree.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "index/LivePaths.h"
#include "index/Watcher.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/FolderMarksWork.h"
#include "support/HandDrivenModel.h"
#include "support/IndexBuilder.h"
#include "support/SystemNamedTrees.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using test::TempHome;
using test::writeFile;

EventJournal::Options fastJournal(size_t maxWatches = 0, bool markFolders = true) {
    EventJournal::Options options;
    options.latencySeconds = 0.05;
    options.maxWatches = maxWatches;
    options.markFolders = markFolders;
    return options;
}

class JournalModel : public ::testing::Test, protected test::HandDrivenModel {
protected:
    explicit JournalModel(size_t maxWatches = 0, bool markFolders = true)
        : journal(fastJournal(maxWatches, markFolders)) {
        fs::create_directories(tree);
        writeFile(tree / "seed.txt", "seed");
    }
    ~JournalModel() override { model.reset(); }

    AppModel& startModel() {
        return HandDrivenModel::startModel(
            [this](EventStream::Handler handler) {
                return std::make_unique<Watcher>(journal, std::move(handler), tree.string());
            },
            tree.string());
    }
    // Waits until the journal has seen nothing new for a while and the index queue is idle.
    void quiesce() {
        uint64_t seen = 0;
        int calm = 0;
        for (int round = 0; round < 400 && calm < 3; ++round) {
            std::this_thread::sleep_for(100ms);
            settle();
            const uint64_t now = journal.currentEventId();
            calm = now == seen && model->keeper().live().queue().idle() ? calm + 1 : 0;
            seen = now;
        }
    }
    bool eventually(const std::function<bool()>& test) {
        for (int round = 0; round < 200; ++round) {
            settle();
            if (test()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    bool has(const std::string& path) {
        return model->read([&](const FileIndex& index) { return index.lookup(path).has_value(); });
    }

    TempDir base;
    fs::path tree = base / "tree";
    EventJournal journal;
};

TEST_F(JournalModel, ShutdownEndsDeliveryAndRefusesLaterWork) {
    startModel();
    ASSERT_TRUE(eventually([&] { return has("/seed.txt"); }));
    model->shutdown();  // returns with the journal's thread and the model's queues ended
    writeFile(tree / "after.txt", "x");
    EXPECT_FALSE(journal.hasPendingBatch());
    main.drain();
    EXPECT_FALSE(has("/after.txt"));
    EXPECT_FALSE(model->keeper().live().queue().sync([] {}));
    EXPECT_FALSE(journal.watch({tree.string()}, nullptr)) << "the journal's thread has ended";
    model->shutdown();
}

using Entry = std::tuple<uint8_t, int64_t, uint32_t>;  // flags, size, time

std::map<std::string, Entry> entries(const FileIndex& index) {
    std::map<std::string, Entry> out;
    for (size_t id = 0; id < index.count(); ++id) {
        const auto i = static_cast<int64_t>(id);
        if (index.isDeleted(i)) continue;
        out[index.path(i)] = {index.flags[id], index.size[id], index.mtime[id]};
    }
    return out;
}

TEST_F(JournalModel, ChangesOnDiskReachTheIndexAndTheChangeLists) {
    startModel();
    ASSERT_TRUE(eventually([&] { return has("/seed.txt"); }));
    writeFile(tree / "docs/new/report.txt", "text");
    ASSERT_TRUE(eventually([&] { return has("/docs/new/report.txt"); }));
    fs::rename(tree / "docs", tree / "papers");
    ASSERT_TRUE(eventually([&] { return has("/papers/new/report.txt") && !has("/docs"); }));
    writeFile(tree / "papers/new/second.txt", "");
    ASSERT_TRUE(eventually([&] { return has("/papers/new/second.txt"); })) << "watches followed the rename";
    fs::remove_all(tree / "papers");
    ASSERT_TRUE(eventually([&] { return !has("/papers"); }));
    bool listed = false;
    for (const Change& change : model->changes().all())
        if (change.path == (tree / "docs").string() && change.kind == Change::Kind::movedAway) listed = true;
    EXPECT_TRUE(listed);
}

// A folder moved or renamed keeps every entry below it, its lib/ and bin/ too: only directly inside
// the tree's root are such names system folders whose contents a lean index leaves out. Nothing but
// the live events can mend the index here: the model's clock never reaches a verification.
TEST_F(JournalModel, AMovedFolderKeepsEveryEntryBelowItAsTheDiskHasIt) {
    const fs::path outside = base / "outside";
    const struct {
        const char* what;
        void (*make)(const fs::path& at);
        fs::path from;
        std::string to;  // in the index, below the tree
        bool ontoEmptyFolder = false;
    } cases[] = {
        {"renamed in place", test::writeSystemNamedProject, tree / "rename/a/proj", "/rename/a/proj2"},
        {"moved to another folder", test::writeSystemNamedProject, tree / "across/a/proj", "/across/b/proj"},
        {"moved in from outside the indexed tree", test::writeSystemNamedProject, outside / "proj", "/inside/b/proj"},
        {"moved onto an empty folder of its name", test::writeSystemNamedProject, tree / "onto/a/proj", "/onto/b/proj",
         true},
        {"a Python environment moved into a folder of environments", test::writeVenv, tree / "venvs/venv1",
         "/venvs/envs/venv1"},
    };
    auto indexed = [&](const std::string& folder) {
        return model->read([&](const FileIndex& index) { return test::pathsInIndex(index, folder); });
    };
    for (const auto& c : cases) {
        c.make(c.from);
        const fs::path to = tree / c.to.substr(1);
        fs::create_directories(c.ontoEmptyFolder ? to : to.parent_path());
    }
    startModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path to = tree / c.to.substr(1);
        const bool fromTree = c.from.string().rfind(tree.string() + "/", 0) == 0;
        const std::string from = "/" + c.from.lexically_relative(tree).string();
        if (fromTree) {
            ASSERT_TRUE(eventually([&] { return indexed(from) == test::pathsOnDisk(tree, c.from); }));
        }
        fs::rename(c.from, to);
        const std::set<std::string> onDisk = test::pathsOnDisk(tree, to);
        std::set<std::string> held;
        test::eventually(
            [&] {
                settle();
                held = indexed(c.to);
                return held == onDisk && !(fromTree && has(from));
            },
            30s);
        std::string missing;
        for (const std::string& path : onDisk)
            if (!held.count(path)) missing += " " + path;
        EXPECT_EQ(held, onDisk) << "missing from the index:" << missing;
        if (fromTree) {
            EXPECT_FALSE(has(from));
        }
    }
}

TEST_F(JournalModel, AfterASwitchToAFullIndexTheContentsALeanOneLeftOutAreWatched) {
    writeFile(tree / "project/node_modules/pkg/index.js", "");
    startModel();
    ASSERT_TRUE(eventually([&] { return has("/project/node_modules"); }));
    ASSERT_FALSE(has("/project/node_modules/pkg"));
    Settings::d().setBool(SettingsKey::indexSystem, true);
    model->indexModeChanged();
    ASSERT_TRUE(eventually([&] { return has("/project/node_modules/pkg/index.js"); }));
    quiesce();
    writeFile(tree / "project/node_modules/pkg/added.js", "");
    EXPECT_TRUE(eventually([&] { return has("/project/node_modules/pkg/added.js"); }));
}

// A folder gets a watch exactly when its entries are indexed: folders made, moved in or grafted
// later below a place the index leaves out (a noisy system folder of a lean index, node_modules, a
// dot-folder, an excluded folder) take none, however many there are.
TEST_F(JournalModel, FoldersBelowALeftOutPlaceTakeNoWatchHoweverTheyCome) {
    // The user's own home is walked whatever lies above it: a home below the temporary folder would
    // make the tree's own tmp a folder on the way to it.
    const test::ScopedEnv homeVariable{"HOME", "/nonexistent-home"};
    Settings::d().setStringList(SettingsKey::excludedFolders, {(tree / "personal").string()});
    const char* leftOut[] = {"tmp", "proj/node_modules", "home/ann/.cache", "personal"};
    for (const char* folder : leftOut) fs::create_directories(tree / folder / "old");
    fs::create_directories(tree / "home/ann/docs");
    startModel();
    ASSERT_TRUE(eventually([&] { return has("/home/ann/docs"); }));
    quiesce();
    const size_t before = journal.watchCount();
    for (const char* folder : leftOut) {
        for (int i = 0; i < 100; ++i) fs::create_directories(tree / folder / ("d" + std::to_string(i)) / "inner");
        fs::create_directories(base / "outside/moved/inner");
        fs::rename(base / "outside/moved", tree / folder / "moved");
    }
    // A folder of the user's own moved below node_modules gives its watches back.
    fs::rename(tree / "home/ann/docs", tree / "proj/node_modules/docs");
    fs::create_directories(tree / "home/ann/new/inner");
    ASSERT_TRUE(eventually([&] { return has("/home/ann/new/inner"); }));
    quiesce();
    EXPECT_EQ(journal.watchCount(), before + 1) << "new and new/inner, less the docs folder moved away";
    EXPECT_FALSE(has("/tmp/d0"));
}

// The watches follow the settings that leave folders out: a switch back to a lean index and a
// folder excluded give back the watches of the folders whose entries are no longer indexed.
TEST_F(JournalModel, SettingsThatLeaveFoldersOutGiveTheirWatchesBack) {
    writeFile(tree / "project/node_modules/pkg/index.js", "");
    fs::create_directories(tree / "personal/inner");
    startModel();
    ASSERT_TRUE(eventually([&] { return has("/personal/inner"); }));
    quiesce();
    const size_t lean = journal.watchCount();
    Settings::d().setBool(SettingsKey::indexSystem, true);
    model->indexModeChanged();
    ASSERT_TRUE(eventually([&] { return has("/project/node_modules/pkg/index.js"); }));
    quiesce();
    EXPECT_EQ(journal.watchCount(), lean + 2) << "node_modules and pkg";
    Settings::d().setBool(SettingsKey::indexSystem, false);
    model->indexModeChanged();
    quiesce();
    EXPECT_EQ(journal.watchCount(), lean);
    Settings::d().setStringList(SettingsKey::excludedFolders, {(tree / "personal").string()});
    model->setExcluded({(tree / "personal").string()});
    quiesce();
    EXPECT_EQ(journal.watchCount(), lean - 2) << "personal and personal/inner";
}

// Random file operations while the journal and the event handling run: afterwards the index holds
// what a fresh walk of the tree finds, entry for entry.
TEST_F(JournalModel, AfterRandomOperationsTheIndexEqualsAFreshWalk) {
    startModel();
    // The operations are fixed by the seed; the timing of the batches varies from run to run.
    // ZARVO_TEST_SEED tries others.
    const char* chosen = std::getenv("ZARVO_TEST_SEED");
    const unsigned seed = chosen ? static_cast<unsigned>(std::stoul(chosen)) : 20261215u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::fprintf(stderr, "seed %u\n", seed);
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
    const std::vector<std::string> names = {
        "a",           "b",        "notes.txt", "Photo.JPG",  ".hidden", "node_modules", "build",
        "Backup 2021", "Tool.app", "Library",   "résumé.pdf", "x y",     "deep"};
    std::vector<fs::path> folders = {tree}, files, links;
    // Now and then a name exactly as the entry rules know it.
    auto fresh = [&](const fs::path& folder) {
        const std::string& name = names[pick(names.size())];
        return folder / (pick(20) == 0 ? name : name + "-" + std::to_string(pick(1000)));
    };
    // create, write, rename, delete a file; make, remove, rename a folder; links
    std::discrete_distribution<int> operation({25, 10, 10, 7, 15, 1, 5, 10});
    auto forget = [](std::vector<fs::path>& list, const fs::path& gone) {
        std::erase_if(list, [&](const fs::path& p) {
            auto rel = p.lexically_relative(gone);
            return p == gone || (!rel.empty() && *rel.begin() != "..");
        });
    };
    auto rebase = [](std::vector<fs::path>& list, const fs::path& from, const fs::path& to) {
        for (auto& p : list) {
            auto rel = p.lexically_relative(from);
            if (p == from) p = to;
            else if (!rel.empty() && *rel.begin() != "..") p = to / rel;
        }
    };
    std::error_code ignored;
    for (int op = 0; op < 3000; ++op) {
        switch (operation(random)) {
            case 0: {  // create a file
                fs::path path = fresh(folders[pick(folders.size())]);
                if (fs::exists(fs::symlink_status(path))) break;
                writeFile(path, std::string(pick(4000), 'x'));
                files.push_back(path);
                break;
            }
            case 1: {  // write to a file
                if (files.empty()) break;
                std::ofstream(files[pick(files.size())], std::ios::app) << std::string(pick(500) + 1, 'y');
                break;
            }
            case 2: {  // rename a file, within its folder or into another
                if (files.empty()) break;
                fs::path& from = files[pick(files.size())];
                fs::path to = fresh(pick(2) ? from.parent_path() : folders[pick(folders.size())]);
                if (fs::exists(fs::symlink_status(to))) break;
                fs::rename(from, to, ignored);
                if (!ignored) from = to;
                break;
            }
            case 3: {  // delete a file
                if (files.empty()) break;
                size_t i = pick(files.size());
                fs::remove(files[i], ignored);
                files.erase(files.begin() + static_cast<long>(i));
                break;
            }
            case 4: {  // make a folder
                if (folders.size() > 200) break;
                fs::path path = fresh(folders[pick(folders.size())]);
                if (fs::exists(fs::symlink_status(path))) break;
                fs::create_directory(path);
                folders.push_back(path);
                break;
            }
            case 5: {  // remove a folder with everything in it
                if (folders.size() < 2) break;
                fs::path gone = folders[1 + pick(folders.size() - 1)];
                fs::remove_all(gone, ignored);
                forget(folders, gone);
                forget(files, gone);
                forget(links, gone);
                break;
            }
            case 6: {  // rename a folder, possibly into another one
                if (folders.size() < 2) break;
                fs::path from = folders[1 + pick(folders.size() - 1)];
                fs::path into = folders[pick(folders.size())];
                auto rel = into.lexically_relative(from);
                if (into == from || (!rel.empty() && *rel.begin() != "..")) break;
                fs::path to = fresh(into);
                if (fs::exists(fs::symlink_status(to))) break;
                fs::rename(from, to, ignored);
                if (ignored) break;
                rebase(folders, from, to);
                rebase(files, from, to);
                rebase(links, from, to);
                break;
            }
            case 7: {  // make or remove a link
                if (!links.empty() && pick(4) == 0) {
                    size_t i = pick(links.size());
                    fs::remove(links[i], ignored);
                    links.erase(links.begin() + static_cast<long>(i));
                    break;
                }
                fs::path path = fresh(folders[pick(folders.size())]);
                if (fs::exists(fs::symlink_status(path))) break;
                const fs::path target = pick(3) == 0                ? fs::path("/")
                                        : pick(2) && !files.empty() ? files[pick(files.size())]
                                                                    : folders[pick(folders.size())];
                fs::create_symlink(target, path, ignored);
                if (!ignored) links.push_back(path);
                break;
            }
        }
        if (op % 500 == 0) std::this_thread::sleep_for(60ms);  // let some batches land mid-way
    }
    quiesce();

    std::map<std::string, Entry> live;
    model->read([&](const FileIndex& index) { live = entries(index); });
    const auto walked = entries(FileIndex::scan(tree.string(), {}, true));
    size_t linked = 0;
    for (const auto& [path, entry] : walked) linked += (std::get<0>(entry) & EntryFlag::link) != 0;
    EXPECT_GT(walked.size(), 100u) << "the operations leave a tree worth comparing";
    EXPECT_GT(linked, 10u);
    for (const auto& [path, entry] : walked) {
        auto it = live.find(path);
        if (it == live.end()) {
            ADD_FAILURE() << "missing from the index: " << path;
            continue;
        }
        EXPECT_EQ(std::get<0>(it->second), std::get<0>(entry)) << "flags of " << path;
        EXPECT_EQ(std::get<1>(it->second), std::get<1>(entry)) << "size of " << path;
        // A folder whose contents the index leaves out has no watch: its time is the one last read.
        if ((std::get<0>(entry) & EntryFlag::folder) && LivePaths::contentsSkipped(path)) continue;
        EXPECT_EQ(std::get<2>(it->second), std::get<2>(entry)) << "time of " << path;
    }
    for (const auto& [path, entry] : live)
        if (!walked.count(path)) ADD_FAILURE() << "in the index but not on disk: " << path;
}

// Watches for the tree's root and two more folders, and no fanotify marks (a system that refuses
// them): the rest of the tree has none.
class ShortOfWatches : public JournalModel {
protected:
    ShortOfWatches() : JournalModel(3, false) {
        for (const char* folder : {"deep/a/b/c", "deep/a/other"}) fs::create_directories(tree / folder);
        // Older than the model, so that their times alone say whether they changed.
        for (const char* folder : {"deep/a/b", "deep/a/b/c", "deep/a/other"})
            fs::last_write_time(tree / folder, fs::file_time_type::clock::now() - 2h);
    }
    void startShort() {
        // A folder whose status changed in the second the model starts in is read again at its
        // first round, as a change in the second of a look must be.
        const std::time_t setUp = std::time(nullptr);
        ASSERT_TRUE(test::eventually([&] { return std::time(nullptr) > setUp; }, 5s));
        testing::internal::CaptureStdout();  // the journal says once that its watches ran out
        startModel();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(eventually([&] { return has("/deep/a/b/c"); }));
        quiesce();
        ASSERT_TRUE(journal.hasUnwatchedFolders());
    }
    // One round of the check of the folders without a watch, a minute on the model's clock.
    void checkRound() {
        for (int slice = 0; slice < 12; ++slice) {
            clock.advance(5s);
            settle();
        }
    }
    // An entry that only the index has, so that a folder read again loses it.
    void addGhost(const std::string& folder) {
        model->keeper().live().edit([folder](FileIndex& index) {
            if (auto id = index.lookup(folder)) test::add(index, {.name = "ghost.txt", .in = *id});
        });
        settle();
    }
};

TEST_F(ShortOfWatches, ANewFileInAFolderWithoutAWatchIsFoundWithinAMinute) {
    startShort();
    writeFile(tree / "deep/a/b/new.txt", "");
    writeFile(tree / "deep/a/b/c/deeper.txt", "");
    fs::create_directories(tree / "deep/a/other/made/inside");
    // A time not older than the look at the folder, as that of a change in the second of the look.
    const auto late = fs::file_time_type::clock::now() + 1h;
    fs::last_write_time(tree / "deep/a/b", late);
    checkRound();
    EXPECT_TRUE(has("/deep/a/b/new.txt"));
    EXPECT_TRUE(has("/deep/a/b/c/deeper.txt"));
    EXPECT_TRUE(has("/deep/a/other/made/inside"));
    // Gone again, and the folder's time is the one the index read.
    fs::remove(tree / "deep/a/b/new.txt");
    fs::last_write_time(tree / "deep/a/b", late);
    checkRound();
    EXPECT_FALSE(has("/deep/a/b/new.txt"));
}

// However long nothing changed, a change is found within the next minute's round.
TEST_F(ShortOfWatches, AChangeAfterALongQuietSpellIsFoundWithinAMinute) {
    // Deep enough that a slice holds folders one below another.
    std::string nested = "deep/a/b/c", middle;
    for (int level = 0; level < 24; ++level) {
        nested += "/n";
        if (level == 12) middle = nested;
    }
    fs::create_directories(tree / nested);
    writeFile(tree / nested / "old.txt", "");
    for (fs::path folder = tree / nested; folder != tree / "deep/a/b"; folder = folder.parent_path())
        fs::last_write_time(folder, fs::file_time_type::clock::now() - 2h);
    startShort();
    const struct {
        const char* change;
        std::function<void()> make;
        std::string path;
        bool present;
    } cases[] = {
        {"a new file", [&] { writeFile(tree / "deep/a/b/new.txt", ""); }, "/deep/a/b/new.txt", true},
        {"a deletion", [&] { fs::remove(tree / nested / "old.txt"); }, "/" + nested + "/old.txt", false},
        {"a new folder", [&] { fs::create_directories(tree / middle / "made"); }, "/" + middle + "/made", true},
    };
    for (const auto& c : cases) {
        for (int minute = 0; minute < 10; ++minute) checkRound();
        c.make();
        checkRound();
        EXPECT_EQ(has(c.path), c.present) << c.change;
    }
}

// Changes that move no folder's modification time, as copies make them: a file written in place
// after its folder was read (its size and time change, the folder's do not), and a folder whose
// time a copy set back to the one the index holds (its status-change time still moves).
TEST_F(ShortOfWatches, ChangesThatMoveNoFolderTimeAreRepairedWithinARound) {
    writeFile(tree / "deep/a/b/c/page.1", "");
    const auto old = fs::last_write_time(tree / "deep/a/other");
    fs::last_write_time(tree / "deep/a/b/c", old);
    startShort();
    EXPECT_TRUE(model->liveUpdatesLimited());
    {
        std::ofstream inPlace(tree / "deep/a/b/c/page.1", std::ios::binary | std::ios::in | std::ios::out);
        inPlace << std::string(714, 'm');
    }
    writeFile(tree / "deep/a/other/copied.txt", "");
    fs::last_write_time(tree / "deep/a/other", old);
    ASSERT_EQ(fs::last_write_time(tree / "deep/a/b/c"), old) << "written in place";
    checkRound();
    EXPECT_EQ(model->read([](const FileIndex& index) {
        return index.size[static_cast<size_t>(*index.lookup("/deep/a/b/c/page.1"))];
    }),
              714);
    EXPECT_TRUE(has("/deep/a/other/copied.txt"));
}

TEST_F(ShortOfWatches, OnlyFoldersWhoseTimeChangedAreReadAgain) {
    startShort();
    addGhost("/deep/a/b");
    addGhost("/deep/a/b/c");
    checkRound();
    EXPECT_TRUE(has("/deep/a/b/ghost.txt")) << "read again though nothing changed";
    EXPECT_TRUE(has("/deep/a/b/c/ghost.txt"));
    writeFile(tree / "deep/a/b/c/new.txt", "");
    checkRound();
    EXPECT_TRUE(has("/deep/a/b/c/new.txt"));
    EXPECT_FALSE(has("/deep/a/b/c/ghost.txt"));
    EXPECT_TRUE(has("/deep/a/b/ghost.txt")) << "its time did not change";
}

// A folder moved in where no watch tells of it keeps its lib/ and bin/, as the rest of the index does.
TEST_F(ShortOfWatches, AFolderMovedInWithoutAWatchKeepsEveryEntryBelowIt) {
    test::writeSystemNamedProject(base / "proj");
    // Older than the rounds, so that only the folder it is moved into tells of it by its time.
    for (const auto& entry : fs::recursive_directory_iterator(base / "proj"))
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 2h);
    startShort();
    fs::rename(base / "proj", tree / "deep/a/b/proj");
    checkRound();
    EXPECT_EQ(model->read([&](const FileIndex& index) { return test::pathsInIndex(index, "/deep/a/b/proj"); }),
              test::pathsOnDisk(tree, tree / "deep/a/b/proj"));
}

// A slice a firing, even when firings piled up behind a long task of the index queue: the folders
// are still looked at a few at a time.
TEST_F(ShortOfWatches, FiringsQueuedBehindALongTaskCheckOneSlice) {
    startShort();
    writeFile(tree / "deep/a/b/first.txt", "");
    writeFile(tree / "deep/a/other/last.txt", "");
    std::promise<void> release;
    model->keeper().live().queue().async([held = release.get_future().share()] { held.wait(); });
    for (int slice = 0; slice < 12; ++slice) clock.advance(5s);
    release.set_value();
    settle();
    EXPECT_TRUE(has("/deep/a/b/first.txt"));
    EXPECT_FALSE(has("/deep/a/other/last.txt")) << "the whole round ran at once";
    checkRound();
    EXPECT_TRUE(has("/deep/a/other/last.txt"));
}

// The index's own queue, where no writer can come between, looks folders up without the writers'
// lock: a round of the folders without a watch and the first verification neither wait for a
// search that holds the index nor hold up the searches after it.
TEST_F(ShortOfWatches, TheIndexQueuesLookupsGoOnWhileASearchHoldsTheIndex) {
    startShort();
    checkRound();  // the folders read again at the first round are behind it
    addGhost("/deep/a/b");  // an entry more: the next round looks its folders up anew
    std::promise<void> release;
    std::atomic<bool> holding{false};
    std::thread search([&, released = release.get_future().share()] {
        model->read([&](const FileIndex&) {
            holding = true;
            return released.wait_for(60s);
        });
    });
    ASSERT_TRUE(test::eventually([&] { return holding.load(); }, 30s));
    clock.advance(40s);  // a slice at the slowest pace, and the first verification
    std::atomic<bool> roundDone{false};
    model->keeper().live().queue().async([&] { roundDone = true; });
    EXPECT_TRUE(test::eventually([&] { return roundDone.load(); }, 30s));
    release.set_value();
    search.join();
    settle();
    EXPECT_TRUE(has("/deep/a/b/ghost.txt")) << "read again though nothing changed";
}

// Watches for the tree's root and two more folders, fanotify marks for the rest: their changes come
// as events, with no round of looks (the model's clock stands still).
class MarkedPastTheWatches : public JournalModel {
protected:
    MarkedPastTheWatches() : JournalModel(3) {
        fs::create_directories(tree / "deep/a/b/c/d");
        writeFile(tree / "deep/a/b/c/d/old.txt", "");
        fs::create_directories(tree / "deep/a/b/c/moving/inner");
    }
};

TEST_F(MarkedPastTheWatches, ChangesDeepBelowTheWatchesAreFoundThroughTheirEvents) {
    if (!test::folderMarksWork()) GTEST_SKIP() << "fanotify marks are not available here";
    testing::internal::CaptureStdout();
    startModel();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(eventually([&] { return has("/deep/a/b/c/d/old.txt"); }));
    quiesce();
    EXPECT_FALSE(journal.hasUnwatchedFolders());
    EXPECT_FALSE(model->liveUpdatesLimited()) << "every folder is watched or marked";
    const struct {
        const char* change;
        std::function<void()> make;
        std::vector<std::pair<std::string, bool>> found;  // path, present
    } cases[] = {
        {"a new file", [&] { writeFile(tree / "deep/a/b/c/d/new.txt", ""); }, {{"/deep/a/b/c/d/new.txt", true}}},
        {"a deletion", [&] { fs::remove(tree / "deep/a/b/c/d/old.txt"); }, {{"/deep/a/b/c/d/old.txt", false}}},
        {"a rename",
         [&] { fs::rename(tree / "deep/a/b/c/moving", tree / "deep/a/b/c/d/moved"); },
         {{"/deep/a/b/c/d/moved/inner", true}, {"/deep/a/b/c/moving", false}}},
        {"a file in the renamed folder",
         [&] { writeFile(tree / "deep/a/b/c/d/moved/inner/later.txt", ""); },
         {{"/deep/a/b/c/d/moved/inner/later.txt", true}}},
        {"a new folder and a file in it",
         [&] {
             fs::create_directory(tree / "deep/a/b/c/d/made");
             writeFile(tree / "deep/a/b/c/d/made/inside.txt", "");
         },
         {{"/deep/a/b/c/d/made/inside.txt", true}}},
    };
    for (const auto& c : cases) {
        c.make();
        for (const auto& [path, present] : c.found)
            EXPECT_TRUE(eventually([&] { return has(path) == present; })) << c.change << ": " << path;
    }
}

// The watches go to the user's home folder before the folders beside it.
TEST(WatcherBudget, TheHomeFolderIsWatchedFirst) {
    TempDir tree;
    for (const char* folder : {"aaa/1/2", "home/user/docs/old"}) fs::create_directories(tree / folder);
    const test::ScopedEnv homeVar("HOME", (tree / "home/user").string());  // before the journal's thread starts
    EventJournal journal(fastJournal(6, false));
    Watcher watcher(
        journal, [](std::vector<FSEvent>) {}, tree.str());
    SerialQueue queue("test.index");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(watcher.start({"/"}, 0, queue));
    testing::internal::GetCapturedStdout();
    // The root, the folders on the way to the home folder, the home folder's tree, then the rest.
    const std::vector<std::string> expected = {(tree / "aaa/1").string()};
    EXPECT_EQ(watcher.unwatchedFolders(), expected);
    watcher.stop();
}

}  // namespace
}  // namespace zarvo
