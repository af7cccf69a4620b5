#pragma once
// A file-system event journal on inotify: recursive watches below a set of roots, one strictly
// increasing 64-bit id per event, events for one path merged into batches that leave a fixed
// latency after their first event, and replay of the events recorded since an earlier id of this
// journal. Ids of another journal (an earlier process) cannot be replayed: start() refuses them,
// and the caller rebuilds from the disk. Folders past the inotify budget get fanotify marks, a
// pool of its own, where the system allows them; their events become the same events.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/FolderMarks.h"
#include "platform/WatchTable.h"

namespace zarvo {

// Event flags, with the values of the event-stream flags that the index reads.
namespace EventFlag {
inline constexpr uint32_t mustScanSubDirs = 0x01;
inline constexpr uint32_t userDropped = 0x02;
inline constexpr uint32_t kernelDropped = 0x04;
inline constexpr uint32_t eventIdsWrapped = 0x08;
inline constexpr uint32_t historyDone = 0x10;
inline constexpr uint32_t rootChanged = 0x20;
inline constexpr uint32_t mount = 0x40;
inline constexpr uint32_t unmount = 0x80;
inline constexpr uint32_t itemCreated = 0x100;
inline constexpr uint32_t itemRemoved = 0x200;
inline constexpr uint32_t itemInodeMetaMod = 0x400;
inline constexpr uint32_t itemRenamed = 0x800;
inline constexpr uint32_t itemModified = 0x1000;
inline constexpr uint32_t itemIsFile = 0x10000;
inline constexpr uint32_t itemIsDir = 0x20000;
inline constexpr uint32_t itemIsSymlink = 0x40000;
}  // namespace EventFlag

struct FSEvent {
    std::string path;
    uint32_t flags = 0;
    uint64_t id = 0;
};

class EventJournal {
public:
    using Batch = std::vector<FSEvent>;
    using Handler = std::function<void(Batch)>;
    // Runs a task on the consumer's queue, later and without blocking the caller.
    using Post = std::function<void(std::function<void()>)>;
    // Whether a folder below a root gets a watch; a folder without one is not entered either.
    // Asked on the journal's thread about every folder before its watch is set, whatever brought
    // it (the setup, an event, a request).
    using Filter = std::function<bool(const std::string& folder)>;

    struct Options {
        double latencySeconds = 0.4;
        // 0: half of fs.inotify.max_user_watches, leaving the rest to other programs.
        size_t maxWatches = 0;
        // Whether folders past the watches get fanotify marks; 0 marks: three quarters of
        // fs.fanotify.max_user_marks, a pool hardly any other program of a user draws on.
        bool markFolders = true;
        size_t maxMarks = 0;
        size_t historyLimit = size_t{1} << 17;  // events kept for replays
        size_t batchLimit = size_t{1} << 20;  // distinct paths in one pending batch
    };

    EventJournal();
    explicit EventJournal(Options options);
    ~EventJournal();
    EventJournal(const EventJournal&) = delete;
    EventJournal& operator=(const EventJournal&) = delete;

    // The journal of this process; never destroyed.
    static EventJournal& shared();

    // Watches the roots and the folders below them that the filter wants, replacing the roots
    // and filter of an earlier call (watches already set stay). The folders below the roots in
    // `first` (the user's home) get their watches before the other folders, so that a budget too
    // small for all goes to them; each tree is watched breadth-first, shallow folders before deep
    // ones. Returns once the watches are set, so that every later change below them is recorded.
    // False when inotify is unavailable.
    [[nodiscard]] bool watch(const std::vector<std::string>& roots, Filter filter, std::vector<std::string> first = {});
    // Adds watches at and below one folder inside the roots (a volume just mounted, a folder no
    // longer excluded), where the filter wants them; returns once they are set.
    void watchTree(const std::string& folder);
    // Drops the watches at and below each folder (one the filter no longer wants); returns once
    // they are gone.
    void unwatchTrees(std::vector<std::string> folders);

    // The id of the newest event; every event recorded later has a larger id.
    uint64_t currentEventId() const;

    // Delivers batches to the handler through post. since 0 delivers the events from now on;
    // another id first replays the recorded events after it and then a history-done event. An id
    // that this journal did not issue cannot be replayed: nothing starts and the answer is false.
    // A running delivery is replaced.
    [[nodiscard]] bool start(uint64_t since, Post post, Handler handler);
    // Stops delivery; recording goes on, so a later start can replay what happened meanwhile.
    void stop();
    // Stops delivery and recording for good and ends the journal's thread, for the end of the
    // process; later calls answer at once (watch and start with false).
    void shutdown();

    size_t watchCount() const;
    size_t markCount() const;
    // Whether recorded events wait out the latency before their delivery. Once they are delivered
    // or dropped, false: so that a test can tell that nothing more is coming without waiting.
    bool hasPendingBatch() const;
    // The folders that got neither a watch nor a mark because the budgets or the system's limits
    // ran out, with none of the folders below them watched; none below another. Their changes are
    // not recorded.
    std::vector<std::string> unwatchedFolders() const;
    bool hasUnwatchedFolders() const;

private:
    struct Delivery;
    struct SetupItem {
        std::string path;
        bool announce;  // report what the new folder already holds as created
        bool descend = true;
        // Named by an event or a request: its tree is set up before any other, depth-first.
        bool urgent = true;
        // The requests it serves, whose callers wait for its whole tree; 0 for the journal's own
        // (an event, the repair after an overflow).
        uint64_t ticket = 0;
    };

    void run();
    void wake();
    // Adds a request under the lock (add) and waits until the journal's thread has served it.
    void request(const std::function<void()>& add);
    bool served(uint64_t ticket) const;
    void drainKernel();
    void drainMarks();
    // Whether a drain may read on: not past its time, nor after a quit.
    bool keepDraining(double giveWayAt) const;
    void handleKernelEvents(const char* data, size_t length);
    void handleMarkEvent(const FolderMarks::Event& event);
    // Notes a change in a watched folder (an entry's, or the folder's own when the name is
    // empty), the mask in the values both kinds of watch share.
    void noteChange(const std::string& folder, std::string_view name, uint32_t mask);
    // A watched folder renamed to `to`: its watches and marks go along.
    void followMove(const std::string& from, const std::string& to);
    void finishMoveAway();
    void watchNew(const std::string& folder, bool announce);
    void watchDeniedAgain(const std::string& folder);
    void queueRoots(uint64_t ticket);
    void queueSetup(SetupItem item);
    // Counts a queued folder for its request and its pass; settle() once it is set up.
    void track(const SetupItem& item);
    void settle(const SetupItem& item);
    void finishRequests(uint64_t ticket);
    bool setupPending() const;
    SetupItem nextSetup();
    void setUpChunk(size_t folders);
    // Watches the folder and queues its subfolders.
    void setUp(const SetupItem& item);
    [[nodiscard]] bool addWatch(const std::string& folder);
    // Marks a folder past the watches (or refused one for lack of them), where marks are left.
    [[nodiscard]] bool addMark(const std::string& folder, bool watchesRefused);
    // Records the watch or mark the kernel answered for the folder.
    [[nodiscard]] bool record(int id, const std::string& folder);
    void reportBudget(bool watchesRefused);
    void noteUnwatched(const std::string& folder);
    void forgetUnwatchedBelow(const std::string& folder);
    void removeWatchesBelow(const std::string& folder);
    bool isRoot(const std::string& path) const;
    bool wanted(const std::string& folder) const;
    void takeRequests();
    void note(std::string path, uint32_t flags);
    void commitNoted();
    void flushDue();
    void reportOverflow();
    void postLocked(Batch batch);

    Options options_;
    size_t watchBudget_ = 0;
    size_t markBudget_ = 0;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    bool threadStarted_ = false;
    std::once_flag joined_;

    // Shared with callers, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable setupDone_;
    bool quit_ = false;
    uint64_t baseId_ = 0;
    uint64_t lastId_ = 0;
    uint64_t evictedUpTo_ = 0;  // events up to this id fell out of the history
    std::deque<FSEvent> history_;
    Batch pending_;
    std::unordered_map<std::string, size_t> pendingIndex_;
    bool pendingOverflowed_ = false;
    double pendingDeadline_ = 0;
    std::shared_ptr<Delivery> delivery_;
    std::vector<std::string> roots_;
    Filter filter_;
    std::vector<std::string> first_;
    bool rootsRequested_ = false;
    std::vector<SetupItem> requested_;
    std::vector<std::string> unwatchRequested_;
    uint64_t setupRequested_ = 0;
    uint64_t setupTaken_ = 0;  // every request up to this ticket is with the journal's thread
    // The requests taken together whose folders are not all set up yet: last ticket -> first.
    std::map<uint64_t, uint64_t> setupOpen_;
    std::atomic<size_t> watchCount_ = 0;
    std::atomic<size_t> markCount_ = 0;
    std::set<std::string> unwatched_;

    // The journal thread's own state.
    std::vector<std::string> threadRoots_;
    Filter threadFilter_;
    std::vector<std::string> threadFirst_;  // those of first_ below a root and watched at all
    // Both kinds by id: inotify's watch descriptors and the marks' negative ids.
    WatchTable watches_;
    std::unique_ptr<FolderMarks> marks_;  // none when folders are not to be marked
    // Folders waiting for their watches: those of requests first, whose callers wait, then those
    // of events and the roots, then the trees of threadFirst_, then the rest.
    std::vector<SetupItem> setupAsked_;
    std::vector<SetupItem> setupNow_;
    std::deque<SetupItem> setupFirst_;
    std::deque<SetupItem> setupRest_;
    std::unordered_map<uint64_t, size_t> openItems_;  // folders queued per request
    // Folders queued by setups of the roots. An overflow while one runs joins it: the folders it
    // has already set up are set up once more after it, by one more pass at most.
    size_t passItems_ = 0;
    bool passAgain_ = false;
    std::vector<FSEvent> noted_;
    uint32_t moveAwayCookie_ = 0;
    std::string moveAwayPath_;
    bool budgetReported_ = false;
    std::set<std::string> denied_;  // folders whose watch was refused for lack of access
};

}  // namespace zarvo
