#pragma once
// The one application model: the live index and its lock, the queue on which every change to the
// index runs, the search queues and generation, the index state shown to the user, the lists of
// recent changes, the event stream and the save and verification timers.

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
#include "index/IndexReader.h"
#include "index/LiveFilter.h"
#include "platform/Expected.h"
#include "platform/IndexSettings.h"
#include "platform/MainQueue.h"
#include "platform/MountMonitor.h"
#include "platform/NotificationCenter.h"
#include "platform/ReadWriteLock.h"
#include "platform/SerialQueue.h"
#include "platform/Timers.h"

namespace zarvo {

namespace NotificationName {
// All are posted on the main queue with no object.
inline constexpr char indexStateChanged[] = "TovrickIndexStateChanged";
inline constexpr char indexContentChanged[] = "TovrickIndexContentChanged";  // at most one per 0.5 s
inline constexpr char indexReplaced[] = "TovrickIndexReplaced";
inline constexpr char changesUpdated[] = "TovrickChangesUpdated";
// After each save of index.bin, whether it wrote the file or not (AppModel::saveFailure tells).
inline constexpr char indexSaved[] = "TovrickIndexSaved";
}  // namespace NotificationName

struct IndexState {
    enum class Kind { scanning, loading, ready };
    Kind kind = Kind::loading;
    int64_t count = 0;  // entries walked so far, while scanning
    // While scanning: the walk runs beside a whole index, which still answers (a rebuild).
    bool besideIndex = false;
    // While scanning: the walk makes good events that were lost (a queue of them overflowed).
    bool catchingUp = false;

    static IndexState scanning(int64_t count, bool besideIndex = false, bool catchingUp = false) {
        return {Kind::scanning, count, besideIndex, catchingUp};
    }
    static IndexState loading() { return {Kind::loading, 0}; }
    static IndexState ready() { return {Kind::ready, 0}; }
    bool isScanning() const { return kind == Kind::scanning; }
    bool isLoading() const { return kind == Kind::loading; }
    bool isReady() const { return kind == Kind::ready; }
    // Whether searches have a whole index to answer from.
    bool isSearchable() const { return isReady() || (isScanning() && besideIndex); }
    bool operator==(const IndexState& other) const {
        return kind == other.kind &&
               (kind != Kind::scanning ||
                (count == other.count && besideIndex == other.besideIndex && catchingUp == other.catchingUp));
    }
};

class AppModel {
public:
    // What the model runs on. The process's model uses the shared main queue, notification centre,
    // system-clock timers and the user's settings; tests hand in their own.
    struct Services {
        MainQueue& main;
        NotificationCenter& notifications;
        TimerQueue& timers;
        EventStreamFactory makeEventStream;
        std::string buildRoot = "/";  // what a full build walks
        IndexSettings& settings = IndexSettings::stored();
    };

    // The model of the process, created on first use with no side effect (nothing starts until
    // start()), and never destroyed. Its index is built from $TOVRICK_INDEX_ROOT when set, else "/".
    static AppModel& shared();
    explicit AppModel(Services services);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // The saved index file, in the support folder (Paths::supportDir()).
    static std::string indexURL();
    // The folder that a full build walks: "/" for the application.
    const std::string& buildRoot() const { return services_.buildRoot; }

    // The one way to read the live index: runs reader(const FileIndex&) with `lock` shared among
    // readers and answers its result by value. Never a disk walk, file read or model call inside the reader.
    template <class Reader>
    auto read(Reader&& readIndex) const {
        return reader().read(std::forward<Reader>(readIndex));
    }
    // The same door, with the index's serial, for the searches and the helpers that serve indexes
    // of their own as well.
    IndexReader reader() const { return IndexReader(lock, index, indexSerial, &started_, &services_.settings); }
    // The one way to change the live index from outside: queues editor(FileIndex&) on the write
    // queue, where it runs under `lock` after the changes queued before it.
    void edit(std::function<void(FileIndex&)> editor);
    // For an owner that fills its model itself (a test, a benchmark): puts `next` in place of the
    // live index on the write queue, as a new index, and waits until it is in. Posts nothing.
    void install(FileIndex next);

    static uint64_t newIndexSerial();

    // Readable from any thread; changed only on the main queue.
    IndexState state() const;
    // The state once it is no longer `loading` (the saved index being read), waited for at most
    // `limit`. Never on the main thread, whose queue changes the state.
    IndexState stateAfterLoading(std::chrono::milliseconds limit) const;
    // Fails with why the saved index found at start was not loaded; succeeds when it was, or when
    // there was none. Readable from any thread; set before the start's walk is told.
    Expected<void> savedIndexAtStart() const;

    // Main thread only.
    std::vector<Change> changesAll;  // oldest first, at most 1,000
    std::vector<Change> changesUser;  // the same without noisy entries
    std::optional<std::pair<std::chrono::system_clock::time_point, int>> lastVerified;

    // Once, on the main thread: creates the event stream, queues the boot, starts the timers.
    void start();
    // Saves now when the index changed, waiting for the index queue; nothing while the first walk
    // runs, which has no whole index to save. A rebuild stops, and the index it would have
    // replaced is saved. No full build begins afterwards, and the event stream ends.
    void saveOnQuit();
    // For the end of the process, after saveOnQuit(), on the main thread: ends the model's threads
    // so that none still runs while the exit destroys what they read: the event stream and the
    // journal's thread, the mount monitor, the timers, then the queues, each after the tasks it
    // holds (a running full build is waited for). The model does nothing afterwards.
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
    // periodic look at them. Readable from any thread; each change posts indexStateChanged.
    bool liveUpdatesLimited() const { return liveUpdatesLimited_; }
    // Until start, nothing but the caller changes the index: a loaded one stays as it was read.
    bool isStarted() const { return started_; }

    // The latest save: fails with why it did not write index.bin, as one line for the user; succeeds
    // when it wrote the file or no save ran yet. Readable from any thread.
    Expected<void> lastSave() const;
    // From now on each failed save says why on stderr, once for each kind of failure until a save
    // succeeds again: for the long-running application, whose saves nobody waits for.
    void reportSaveFailures();

    // Whether a save compacts first: deleted entries weigh too much.
    static bool compactsAtSave(int64_t entries, int64_t deleted);

private:
    friend struct AppModelProbe;  // tests
    friend struct LiveUpdatesProbe;  // tests

    // Guards `index`: the door's own, shared by read() and held alone by the model's changes of the
    // index.
    mutable ReadWriteLock lock;
    // The live index. Read it through read(), change it through edit().
    FileIndex index;
    // Changes each time `index` is replaced (under `lock`) to a value no index of any model in the
    // process has had, so caches shared by the process can tell indexes apart.
    uint64_t indexSerial = newIndexSerial();

    void boot();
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
    // problem: nothing when the save wrote the file, else why not.
    void noteSaved(const Expected<void>& saved);
    static std::string saveFailureText(const std::string& problem);
    void replace(FileIndex next);
    void setState(IndexState next);
    void postContentChanged();
    void setBuilding(bool building);
    void setLiveUpdatesLimited(bool limited);
    bool indexSystem() const;

    // Live updates, volumes and verification (LiveUpdates.cpp, Volumes.cpp, Verification.cpp), all
    // on the index queue but appendChanges, which runs on the main thread.
    void handle(const std::vector<FSEvent>& batch);
    bool shouldIndex(const std::string& path);
    bool graftMissing(const std::string& path);
    static std::vector<std::string> localVolumes();
    void observeVolumes();
    void refreshVolumes();
    void verify();
    // A check of the index against the disk ended with that many repairs: `lastVerified` and the
    // windows' status line tell it.
    void reportVerified(int repaired);
    void appendChanges(std::vector<Change> changes);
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
    std::atomic<bool> started_{false};  // set on the main thread, read by searchers

    mutable std::mutex stateMutex_;
    mutable std::condition_variable stateChanged_;
    IndexState state_;
    std::optional<std::string> savedIndexRefusal_;  // under stateMutex_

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

    mutable std::mutex saveLock_;
    std::optional<std::string> saveProblem_;
    bool reportsSaveFailures_ = false;
    std::set<std::string> reportedSaveProblems_;

    mutable std::mutex buildingLock;
    bool building_ = false;
    bool firstWalk_ = false;  // the build running has no whole index beside it
    bool quitting_ = false;  // saveOnQuit() was called: no full build begins any more
    std::atomic<bool> liveUpdatesLimited_{false};

    // Main thread only.
    bool contentPostPending = false;
    Timer contentPostTimer_;

public:
    // Declared last so that they stop first, while everything their tasks touch still exists.
    SerialQueue writeQueue{"tovrick.index"};
    SerialQueue searchQueue{"tovrick.search"};
    SerialQueue contentQueue{"tovrick.content"};

private:
    Timer saveTimer;
    Timer verifyTimer;
    // Last, so that it stops first: its thread queues work on writeQueue.
    std::unique_ptr<MountMonitor> mountMonitor_;
};

}  // namespace zarvo
