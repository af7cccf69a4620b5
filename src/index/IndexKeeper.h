#pragma once
// What keeps the live index current, on the index's own queue: the load of its saved file and the
// saves (SavedIndex), the walks, the live updates from the event stream, the volumes, the
// verification, the folders without a watch, and the index state shown to the user. What it has to
// tell goes to its listener, on the main queue.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "index/Change.h"
#include "index/EventStream.h"
#include "index/FileIndex.h"
#include "index/IndexState.h"
#include "index/LiveIndex.h"
#include "index/SavedIndex.h"
#include "index/LiveFilter.h"
#include "platform/Expected.h"
#include "platform/IndexSettings.h"
#include "platform/MainQueue.h"
#include "platform/MountMonitor.h"
#include "platform/ReadWriteLock.h"
#include "platform/SerialQueue.h"
#include "platform/Timers.h"

namespace zarvo {

class IndexKeeper {
public:
    // What the keeper runs on: the application's own main queue, system-clock timers and the user's
    // settings, or a test's.
    struct Services {
        MainQueue& main;
        TimerQueue& timers;
        EventStreamFactory makeEventStream;
        std::string buildRoot = "/";  // what a full build walks
        IndexSettings& settings = IndexSettings::stored();
    };
    // What the keeper tells, each on the main queue; any may be left empty.
    struct Listener {
        std::function<void()> stateChanged;  // state() or liveUpdatesLimited()
        std::function<void()> contentChanged;  // entries changed in place
        std::function<void()> replaced;  // another index took the live one's place
        // After each save of index.bin, whether it wrote the file or not (SavedIndex::lastSave() tells).
        std::function<void()> saved;
        std::function<void(std::vector<Change>)> changed;  // what the user may want to see, oldest first
        // A check of the index against the disk ended with that many repairs.
        std::function<void(int)> verified;
    };

    // Nothing starts until start().
    IndexKeeper(Services services, Listener listener);
    ~IndexKeeper();
    IndexKeeper(const IndexKeeper&) = delete;
    IndexKeeper& operator=(const IndexKeeper&) = delete;

    // The folder that a full build walks: "/" for the application.
    const std::string& buildRoot() const { return services_.buildRoot; }

    // The live index that the keeper keeps, and the queue on which it does: read it, or change it
    // from outside (a test, a benchmark, which posts nothing), only through its doors.
    LiveIndex& live() { return live_; }
    const LiveIndex& live() const { return live_; }

    // Readable from any thread; changed only on the main queue.
    IndexState state() const;
    // The state once it is no longer `loading` (the saved index being read), waited for at most
    // `limit`. Never on the main thread, whose queue changes the state.
    IndexState stateAfterLoading(std::chrono::milliseconds limit) const;

    // Once, on the main thread: creates the event stream, queues the boot, starts the timers.
    void start();
    // Saves now when the index changed, waiting for the index queue; nothing while the first walk
    // runs, which has no whole index to save. A rebuild stops, and the index it would have
    // replaced is saved. No full build begins afterwards, and the event stream ends.
    void saveOnQuit();
    // For the end of the process, after saveOnQuit(), on the main thread: ends the model's threads
    // so that none still runs while the exit destroys what they read: the event stream and the
    // journal's thread, the mount monitor, the timers, then the queues, each after the tasks it
    // holds (a running full build is waited for). The keeper does nothing afterwards.
    void shutdown();
    void rebuild();
    // The setting "indexSystem" changed.
    void indexModeChanged();
    // The setting "excludedFolders" changed to `entries` (already stored by the caller).
    void setExcluded(const std::vector<std::string>& entries);
    // Loads the saved index (or walks $TOVRICK_INDEX_ROOT) on the caller's thread without starting
    // anything; fails, with the reason, when there is no index to search. `searchedOnce`: the
    // caller runs one search and exits (FileIndex::searchedOnce).
    Expected<void> loadForTesting(bool searchedOnce = false);
    bool isBuilding() const;
    // Some folders have no watch (the watches ran out): their changes are found only by the
    // periodic look at them. Readable from any thread; each change is told as a change of state.
    bool liveUpdatesLimited() const { return liveUpdatesLimited_; }
    bool isStarted() const { return live_.isStarted(); }

    // Its file: what the start loaded, and what the saves wrote.
    SavedIndex& saved() { return saved_; }
    const SavedIndex& saved() const { return saved_; }

private:
    friend struct AppModelProbe;  // tests
    friend struct LiveUpdatesProbe;  // tests

    // First, so that it is gone last: the keeper's destructor stops its queue.
    LiveIndex live_;
    // The queue's own view of the live index, and its queue.
    FileIndex& index = live_.index();
    ReadWriteLock& lock = live_.lock();
    SerialQueue& writeQueue = live_.queue();

    void boot();
    // On the index queue, after an index was put in place: queues the making of its stretch filter,
    // which the index gets unless another took its place meanwhile.
    void renewNameStretches();
    // What a loaded index must not hold: the excluded folders.
    void removeExcluded(FileIndex& loaded) const;
    // An index saved before the user's own home was told apart from the noisy folders above it
    // holds the home, and all below it, as noisy (/root), or leaves it out with the folders above
    // it (/srv/users/ann). Such a home is dropped here, to be walked again once the index is in
    // place: answers whether it is to be.
    static bool dropHomeSavedAsNoisy(FileIndex& loaded);
    // afterLostEvents: the build makes good events that were lost, as its state tells.
    void fullBuild(bool afterLostEvents = false);
    // After a load whose events cannot be replayed: the disk walked again at idle priority while
    // the loaded index answers, then swapped in as a full build's walk is, with the changes seen
    // during the walk replayed onto it. Its repairs are reported as a verification's.
    void catchUp();
    // The walk of a full build and of the catch-up: the build root and, below "/", every local
    // volume. Nothing when the disk could not be read or a quit stopped the walk.
    std::optional<FileIndex> walkDisk(const FileIndex::Progress& progress, std::vector<std::string>& unreadable);
    bool quitRequested() const;
    // How many entries one index holds and the other does not, compared by path.
    static int differingEntries(const FileIndex& before, const FileIndex& after);
    void save();
    void replace(FileIndex next);
    void setState(IndexState next);
    // Tells the listener that entries changed, at most once each 0.5 s.
    void postContentChanged();
    void setBuilding(bool building);
    void setLiveUpdatesLimited(bool limited);
    bool indexSystem() const;

    // Live updates, volumes and verification (LiveUpdates.cpp, Volumes.cpp, Verification.cpp), all
    // on the index queue.
    void handle(const std::vector<FSEvent>& batch);
    bool shouldIndex(const std::string& path);
    bool graftMissing(const std::string& path);
    static std::vector<std::string> localVolumes();
    void observeVolumes();
    void refreshVolumes();
    void verify();
    // A check of the index against the disk ended with that many repairs.
    void reportVerified(int repaired);
    // Runs the listener's `told` on the main queue.
    template <class... Args>
    void tell(std::function<void(Args...)> Listener::*told, Args... args) {
        services_.main.async([this, told, ... args = std::move(args)]() mutable {
            if (listener_.*told) (listener_.*told)(std::move(args)...);
        });
    }
    std::optional<Change> process(const std::string& path, const FSEvent& event, int32_t batchStart, bool& changed);
    void rescanSubtree(const std::string& path);
    static std::string normalise(std::string path);
    // watchNew: a grafted folder gets watches (the journal watches the folders it reports itself).
    // knownMissing: the caller has just looked the path up and not found it.
    [[nodiscard]] bool graftPath(const std::string& path, bool watchNew, bool knownMissing);
    void reconcile(const std::string& path, int32_t id);
    // The live folders from `root` down whose contents the index keeps.
    std::vector<int32_t> foldersBelow(int32_t root);
    // Reads again each folder whose modification time on disk differs from the index's, or lies at
    // or after `lookedAt` (seconds since 1970: when the index last read these folders): a cheap
    // look for entries added or removed where no event told of them. The looks stop, from the
    // first folder on, once they have taken `budget` of this thread's processor time.
    struct FolderTimesCheck {
        size_t looked = 0;  // the folders looked at
        std::vector<int32_t> readAgain;
    };
    FolderTimesCheck checkFolderTimes(std::span<const int32_t> folders, uint32_t lookedAt, Duration budget);
    // Sets the size and time of each file in these folders to the disk's where they differ: a file
    // written in place changes no folder's time.
    void checkFileFacts(const std::vector<int32_t>& folders);
    // The folders without a watch (UnwatchedFolders.cpp): while there are any, or folders that could
    // not be read, a timer looks at a slice of their times every few seconds, all of them once a
    // minute, or as often as a small share of a core allows.
    void scheduleUnwatchedCheck();
    void checkUnwatchedSlice();
    // The live folders at and below those the event stream could not watch.
    std::vector<int32_t> unwatchedFolderIds();
    // The folders whose contents could not be read for lack of access (UnreadableFolders.cpp),
    // read again once they can be: when an event tells that the status of one, or of a folder above
    // it, changed, and at each round of the look at the folders without a watch.
    void noteUnreadable(const std::vector<std::string>& diskFolders);
    void forgetUnreadableBelow(const std::string& path);
    void readAgainWhatOpenedUp(const std::string& path);
    static uint32_t secondsNow();
    // Whether a file system mounted there (a volume, or a disk anywhere in the tree) is indexed.
    bool mountIndexed(const std::string& mount);
    void mountVolume(const std::string& volume);
    void unmountVolume(const std::string& volume);
    bool graftVolume(const std::string& volume);
    // The folder's entry, adding the folders on the way that the walk of "/" leaves out (/run/media).
    static std::optional<int32_t> volumeParent(FileIndex& into, const std::string& folder,
                                               const std::string& buildRoot);
    // Paths in the index are relative to the build root; on disk they lie below it.
    std::string diskPathOf(const std::string& indexPath) const;
    std::optional<std::string> indexPathOf(const std::string& diskPath) const;

    Services services_;
    const Listener listener_;

    mutable std::mutex stateMutex_;
    mutable std::condition_variable stateChanged_;
    IndexState state_;

    // Which paths take events and which folders are watched. Declared before the watcher, which
    // outlives its filter's use.
    LiveFilter liveFilter_;

    // Index queue only.
    std::unique_ptr<EventStream> watcher;
    uint64_t lastEventId = 0;
    bool dirty = false;
    bool historyDone = false;
    std::vector<std::string> excluded;  // as ExcludedFolders reads the setting
    int fixes = 0;
    struct UnwatchedRound {
        std::vector<int32_t> folders;
        size_t next = 0;  // the first folder of the next slice
        size_t sliceSize = 0;
        uint64_t serial = 0;  // of the index the ids belong to
        size_t number = 0;  // of rounds since that index was in place
        uint32_t lookedAt = 0;  // a folder's time this late may hide a change made after its read
        uint32_t startedAt = 0;  // when this round began; at first, when the model started
        TimePoint lastSlice{};
        // What `folders` was found from: the folders without a watch, and the index's size then.
        std::vector<std::string> roots;
        size_t entries = 0;
        int64_t deleted = 0;
        size_t swept = 0;  // the folders whose files the sweep looked at
    };
    UnwatchedRound unwatchedRound_;
    Timer unwatchedTimer_;  // set and cancelled on the index queue
    std::set<std::string> unreadable_;  // index paths

    SavedIndex saved_;

    mutable std::mutex buildingLock;
    bool building_ = false;
    bool firstWalk_ = false;  // the build running has no whole index beside it
    bool quitting_ = false;  // saveOnQuit() was called: no full build begins any more
    std::atomic<bool> liveUpdatesLimited_{false};

    // Main thread only.
    bool contentPostPending = false;
    Timer contentPostTimer_;

    Timer saveTimer;
    Timer verifyTimer;
    // Makes each index put in place its stretch filter; gone before the index.
    SerialQueue stretchQueue_{"tovrick.stretches"};
    // Last, so that it stops first: its thread queues work on the index queue.
    std::unique_ptr<MountMonitor> mountMonitor_;
};

}  // namespace zarvo
