/*
 * Watches folder trees with inotify, and with fanotify marks past the watch budget when these are
 * enabled, and hands the changes to one handler in merged batches. Callers leave requests under
 * the mutex, wake the journal's thread and wait until it has served them. That thread turns kernel
 * events into noted changes; commitNoted() numbers them and puts them in the history and the
 * pending batch, which flushDue() posts at its deadline. Setting up watches is cut into chunks
 * between reads of the kernel's queues. The history lets start() replay what came after a given
 * id.
 */
#include "platform/EventJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace zarvo {

// One subscription, shared with the batches posted for it. A batch still queued when stop(),
// shutdown() or another start() clears `active` finds it false and leaves the handler uncalled.
struct EventJournal::Delivery {
    Post post;
    Handler handler;
    std::atomic<bool> active{true};
};

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW refuse a path that has become a file or a symbolic link since it
// was listed. IN_EXCL_UNLINK ends the events of files that are unlinked but still open.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR | IN_DONT_FOLLOW;
// Folders set up per turn of the loop, so that the kernel queue is drained between turns.
constexpr size_t kSetupChunk = 256;
// The longest one drain of the kernel's queue holds the journal's thread.
constexpr double kDrainSeconds = 0.05;
// What the index does for the folders past the watches (its look at their times).
constexpr const char* kUnwatchedPromise =
    "further folders are checked for changes about once a minute, "
    "less often when they are too many to check within 1 % of a core";

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Adds a separator unless the folder ends in one: "/" and "etc" give "/etc", "/home" and "a" give
// "/home/a".
std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// Drops the folders of the set that lie below `folder`, not the folder itself.
void eraseBelow(std::set<std::string>& folders, const std::string& folder) {
    // The search starts at "/a/", not "/a": a sibling such as "/a-b" sorts between the two and
    // would end the loop before the first folder below.
    auto below = folders.lower_bound(folder == "/" ? folder : folder + "/");
    while (below != folders.end() && WatchTable::isBelow(*below, folder)) below = folders.erase(below);
}

// The kernel's event does not tell a link from a file, so the entry itself is looked at. One that
// is already gone counts as a file.
uint32_t typeOnDisk(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return EventFlag::itemIsSymlink;
    return EventFlag::itemIsFile;
}

// 8192 stands when the file cannot be opened, holds no number or holds zero.
size_t systemLimit(const char* file) {
    size_t limit = 8192;
    if (FILE* stream = std::fopen(file, "re")) {
        unsigned long value = 0;
        if (std::fscanf(stream, "%lu", &value) == 1 && value > 0) limit = value;
        std::fclose(stream);
    }
    return limit;
}

// The limit is shared by all programs of the user, so half is left to the others: 8192 gives 4096.
// A limit of 1 would give 0, hence the floor.
size_t systemWatchBudget() { return std::max<size_t>(systemLimit("/proc/sys/fs/inotify/max_user_watches") / 2, 1); }

// Three quarters, divided first so that the product cannot overflow: 8192 gives 6144.
size_t systemMarkBudget() { return systemLimit("/proc/sys/fs/fanotify/max_user_marks") / 4 * 3; }

// Watches and marks share one table of ids. inotify's descriptors are positive, -1 is a failed
// add, and marks lie below that.
bool isMark(int id) { return id < -1; }

// Ids start at the wall clock in nanoseconds, so a later process starts above every id an
// earlier one could have issued, and an id of an earlier process is never taken for ours.
uint64_t firstId() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    // Zero is kept out because start() reads it as "from now on".
    return ns > 0 ? ns : 1;
}

// `at` maps a path to its place in `batch`, so the two must be cleared together. A file created
// and then modified becomes one entry with both flags.
void mergeInto(EventJournal::Batch& batch, std::unordered_map<std::string, size_t>& at, const FSEvent& event) {
    auto [it, added] = at.try_emplace(event.path, batch.size());
    if (added) {
        batch.push_back(event);
        return;
    }
    // The merged event keeps its first place and id, so a batch stays in id order.
    batch[it->second].flags |= event.flags;
}

}  // namespace

EventJournal::EventJournal() : EventJournal(Options{}) {}

EventJournal::EventJournal(Options options) : options_(options) {
    watchBudget_ = options_.maxWatches > 0 ? options_.maxWatches : systemWatchBudget();
    if (options_.markFolders) {
        marks_ = std::make_unique<FolderMarks>();
        markBudget_ = options_.maxMarks > 0 ? options_.maxMarks : systemMarkBudget();
    }
    baseId_ = lastId_ = firstId();
    inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without both descriptors no thread runs, and watch(), start() and request() then return at
    // once instead of waiting for nobody.
    if (inotifyFd_ >= 0 && wakeFd_ >= 0) {
        thread_ = std::thread([this] { run(); });
        threadStarted_ = true;
    }
}

// The thread is joined before the descriptors close, since it polls and reads them until it ends.
EventJournal::~EventJournal() {
    shutdown();
    if (inotifyFd_ >= 0) close(inotifyFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

// quit_ is set before the wake, so the woken loop finds it. call_once lets several callers shut
// down, the later ones waiting for the join. It must not run on the journal's own thread, from the
// filter say, which would then join itself.
void EventJournal::shutdown() {
    {
        std::lock_guard guard(mutex_);
        quit_ = true;
        if (delivery_) delivery_->active = false;
        delivery_.reset();
    }
    wake();
    std::call_once(joined_, [this] {
        if (thread_.joinable()) thread_.join();
    });
}

EventJournal& EventJournal::shared() {
    static EventJournal* journal = new EventJournal();
    return *journal;
}

// The write can fail when the counter is full, but the descriptor is readable then and the thread
// wakes anyway, so the result does not matter.
void EventJournal::wake() {
    if (wakeFd_ < 0) return;
    uint64_t one = 1;
    ssize_t written = write(wakeFd_, &one, sizeof one);
    (void)written;
}

bool EventJournal::watch(const std::vector<std::string>& roots, Filter filter, std::vector<std::string> first) {
    if (!threadStarted_) return false;
    // Trailing slashes go, so that these paths compare equal to those the setup builds by joining
    // names; "/" itself stays.
    for (std::string& folder : first)
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    bool accepted = false;
    // `accepted` stays false when request() returns without calling the lambda, as after a
    // shutdown. Otherwise the call lasts until the trees are set up or the journal quits, because
    // subfolders inherit the ticket of the folder they were found in.
    request([&] {
        roots_ = roots;
        filter_ = std::move(filter);
        first_ = std::move(first);
        rootsRequested_ = true;
        accepted = true;
    });
    return accepted;
}

// Runs `add` under the mutex and waits until the thread has served it. The ticket is drawn under
// the same lock, so whoever sees the ticket sees the data too. Calling this from the journal's
// thread would make it wait for itself.
void EventJournal::request(const std::function<void()>& add) {
    if (!threadStarted_) return;
    std::unique_lock guard(mutex_);
    if (quit_) return;
    add();
    const uint64_t ticket = ++setupRequested_;
    guard.unlock();
    wake();
    guard.lock();
    // The condition is tested before sleeping, so a request served while the lock was released is
    // not missed.
    setupDone_.wait(guard, [&] { return served(ticket) || quit_; });
}

// setupOpen_ maps the last ticket of an unfinished batch to its first. With tickets 3 to 5 open it
// holds 5 -> 3: ticket 4 finds that entry and is not served, ticket 2 finds it too but lies before
// its first and is. Tickets above setupTaken_ have not been picked up yet.
bool EventJournal::served(uint64_t ticket) const {
    const auto batch = setupOpen_.lower_bound(ticket);
    return ticket <= setupTaken_ && (batch == setupOpen_.end() || batch->second > ticket);
}

void EventJournal::watchTree(const std::string& folder) {
    request([&] { requested_.push_back({folder, false}); });
}

void EventJournal::unwatchTrees(std::vector<std::string> folders) {
    request([&] {
        for (std::string& folder : folders) unwatchRequested_.push_back(std::move(folder));
    });
}

uint64_t EventJournal::currentEventId() const {
    std::lock_guard guard(mutex_);
    return lastId_;
}

size_t EventJournal::watchCount() const { return watchCount_; }

size_t EventJournal::markCount() const { return markCount_; }

bool EventJournal::hasPendingBatch() const {
    std::lock_guard guard(mutex_);
    return !pending_.empty() || pendingOverflowed_;
}

std::vector<std::string> EventJournal::unwatchedFolders() const {
    std::lock_guard guard(mutex_);
    return {unwatched_.begin(), unwatched_.end()};
}

bool EventJournal::hasUnwatchedFolders() const {
    std::lock_guard guard(mutex_);
    return !unwatched_.empty();
}

// Replaces the current subscription. `since` is 0 for changes from now on, or an id from this
// journal's range, after which the history is replayed; any other id is refused before the old
// subscription is touched.
bool EventJournal::start(uint64_t since, Post post, Handler handler) {
    if (!threadStarted_) return false;
    std::lock_guard guard(mutex_);
    if (quit_) return false;
    if (since != 0 && (since < baseId_ || since > lastId_)) return false;
    if (delivery_) delivery_->active = false;
    delivery_ = std::make_shared<Delivery>();
    delivery_->post = std::move(post);
    delivery_->handler = std::move(handler);
    // What is pending now is in the history: a replay carries it, a start from now drops it.
    pending_.clear();
    pendingIndex_.clear();
    pendingOverflowed_ = false;
    if (since == 0) return true;

    Batch replay;
    std::string rootPath = roots_.empty() ? std::string("/") : roots_.front();
    // evictedUpTo_ is the id of the last event dropped from the history. If that is 40, a replay
    // since 40 is complete, but one since 39 lacks event 40, so the roots are reported for a full
    // scan instead.
    if (since < evictedUpTo_) {
        for (const auto& root : roots_)
            replay.push_back({root, EventFlag::mustScanSubDirs | EventFlag::userDropped, ++lastId_});
    } else {
        std::unordered_map<std::string, size_t> at;
        for (const auto& event : history_)
            if (event.id > since) mergeInto(replay, at, event);
    }
    // Marks the end of the replay, sent even when nothing changed. It takes a fresh id, higher
    // than those replayed before it.
    replay.push_back({rootPath, EventFlag::historyDone, ++lastId_});
    postLocked(std::move(replay));
    return true;
}

void EventJournal::stop() {
    std::lock_guard guard(mutex_);
    if (delivery_) delivery_->active = false;
    delivery_.reset();
    pending_.clear();
    pendingIndex_.clear();
    pendingOverflowed_ = false;
}

// Called with mutex_ held, which keeps batches in id order. `post` therefore has to queue the
// task: run in place, a handler that calls the journal would lock the mutex a second time.
void EventJournal::postLocked(Batch batch) {
    if (!delivery_ || batch.empty()) return;
    auto delivery = delivery_;
    delivery->post([delivery, batch = std::move(batch)]() mutable {
        // Tested when the task runs, not when it is posted, since the subscription may have ended
        // in between.
        if (delivery->active) delivery->handler(std::move(batch));
    });
}

// ---- The journal's thread ----

void EventJournal::run() {
    // One turn waits for the descriptors, takes requests, drains the kernel's queues, sets up one
    // chunk and posts a batch that is due. While setup is left the poll does not wait; with no
    // setup and no batch it waits without limit.
    for (;;) {
        int timeout = -1;
        if (setupPending()) {
            timeout = 0;
        } else {
            std::lock_guard guard(mutex_);
            if (!pending_.empty() || pendingOverflowed_) {
                double wait = pendingDeadline_ - now();
                // The cast drops the fraction, so one millisecond is added: 0.4 ms left would
                // otherwise become 0 and spin the loop until the deadline.
                timeout = wait <= 0 ? 0 : static_cast<int>(wait * 1000.0) + 1;
            }
        }
        // poll ignores a negative descriptor, which fills the third place when there are no marks.
        pollfd fds[3] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {marks_ ? marks_->fd() : -1, POLLIN, 0}};
        int ready = poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            // The counter is emptied before the requests are taken: a wake that comes after this
            // leaves the descriptor readable for the next turn.
            while (read(wakeFd_, &count, sizeof count) > 0) {}
            {
                std::lock_guard guard(mutex_);
                if (quit_) break;
            }
            takeRequests();
        }
        if (fds[0].revents & POLLIN) drainKernel();
        if (fds[2].revents & POLLIN) drainMarks();
        if (setupPending()) {
            setUpChunk(kSetupChunk);
            // Setup notes the entries of announced folders, so these are committed before the
            // batch is looked at.
            commitNoted();
        }
        flushDue();
    }
    std::lock_guard guard(mutex_);
    // After a quit, callers still waiting in request() are woken and return unserved.
    setupDone_.notify_all();
}

void EventJournal::takeRequests() {
    bool rootsAgain = false;
    uint64_t ticket = 0;
    std::vector<SetupItem> requests;
    std::vector<std::string> unwatched;
    {
        std::lock_guard guard(mutex_);
        if (setupTaken_ == setupRequested_) return;
        // The thread works on copies of its own, so events and setup can use the roots and the
        // filter without the mutex.
        threadRoots_ = roots_;
        threadFilter_ = filter_;
        if (rootsRequested_) {
            rootsRequested_ = false;
            // The setup below finds again what has no watch under these roots.
            unwatched_.clear();
            threadFirst_ = first_;
            rootsAgain = true;
        }
        requests.swap(requested_);
        unwatched.swap(unwatchRequested_);
        // The requests taken together are served together, under the last one's ticket.
        setupOpen_[setupRequested_] = setupTaken_ + 1;
        ticket = setupTaken_ = setupRequested_;
    }
    // Without the lock: the filter is the caller's.
    for (const std::string& folder : unwatched)
        if (!isRoot(folder)) removeWatchesBelow(folder);
    if (rootsAgain) queueRoots(ticket);
    for (auto& item : requests) {
        item.ticket = ticket;
        if (wanted(item.path)) queueSetup(std::move(item));
    }
    // Nothing was queued under this ticket, as with a request that just unwatches or names
    // unwanted folders. settle() will not come by for it, so it is closed here.
    if (!openItems_.count(ticket)) finishRequests(ticket);
}

void EventJournal::finishRequests(uint64_t ticket) {
    std::lock_guard guard(mutex_);
    setupOpen_.erase(ticket);
    setupDone_.notify_all();
}

void EventJournal::drainKernel() {
    // Aligned because the events are read in place as inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    // Events that come as fast as they are read would keep the queue from ever emptying: a drain
    // gives way to a quit between reads, and to the loop's other work once it has held the thread
    // this long; what is left stays queued for the next one.
    const double giveWayAt = now() + kDrainSeconds;
    for (;;) {
        ssize_t length = read(inotifyFd_, buffer, sizeof buffer);
        if (length > 0) {
            handleKernelEvents(buffer, static_cast<size_t>(length));
            commitNoted();
            // Events left unread keep the descriptor readable, so the next poll returns at once
            // and the drain goes on.
            if (!keepDraining(giveWayAt)) return;
            continue;
        }
        if (length < 0 && errno == EINTR) continue;
        // A folder moved away is told from a rename by its partner event, which the kernel queues
        // right behind it; give that a moment to arrive before dropping the folder's watches.
        if (!moveAwayPath_.empty()) {
            pollfd fd{inotifyFd_, POLLIN, 0};
            if (poll(&fd, 1, 5) > 0) continue;
            finishMoveAway();
        }
        return;
    }
}

void EventJournal::drainMarks() {
    const double giveWayAt = now() + kDrainSeconds;
    while (marks_->read([this](const FolderMarks::Event& event) { handleMarkEvent(event); })) {
        commitNoted();
        if (!keepDraining(giveWayAt)) return;
    }
}

bool EventJournal::keepDraining(double giveWayAt) const {
    if (now() >= giveWayAt) return false;
    std::lock_guard guard(mutex_);
    return !quit_;
}

void EventJournal::handleKernelEvents(const char* data, size_t length) {
    using namespace EventFlag;
    size_t offset = 0;
    while (offset + sizeof(inotify_event) <= length) {
        const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
        // Moved on before the first `continue`, so a skipped event cannot stall the loop. `len`
        // counts the padding after the name as well.
        offset += sizeof(inotify_event) + event->len;
        const uint32_t mask = event->mask;
        // The next event settles an open move: IN_MOVED_TO with the same cookie is its partner and
        // is handled below. Anything else means the folder left the watched trees, and its watches
        // go before this event is read against the table.
        if (!moveAwayPath_.empty() && !((mask & IN_MOVED_TO) && event->cookie == moveAwayCookie_)) finishMoveAway();

        if (mask & IN_Q_OVERFLOW) {
            reportOverflow();
            continue;
        }
        if (mask & IN_IGNORED) {
            // The kernel has dropped the watch. For one that removeWatchesBelow() took out, the
            // table no longer knows the id, so the count is not lowered twice.
            if (watches_.erase(event->wd)) --watchCount_;
            continue;
        }
        auto known = watches_.pathOf(event->wd);
        // Events still queued for a watch already removed have no path any more and are skipped.
        if (!known) continue;
        const std::string folder = std::move(*known);
        if (mask & IN_UNMOUNT) {
            note(folder, unmount | itemIsDir);
            continue;
        }
        const bool named = event->len > 0 && event->name[0] != '\0';
        noteChange(folder, named ? event->name : "", mask);
        if (!(mask & IN_ISDIR)) continue;
        const std::string path = named ? joinPath(folder, event->name) : folder;
        if (mask & IN_MOVED_FROM) {
            // Kept until the next event shows whether the folder was renamed inside the watched
            // trees or moved out of them.
            moveAwayCookie_ = event->cookie;
            moveAwayPath_ = path;
        }
        if (mask & IN_MOVED_TO) {
            bool renamed = !moveAwayPath_.empty() && event->cookie == moveAwayCookie_;
            std::string from = renamed ? moveAwayPath_ : std::string();
            moveAwayPath_.clear();
            if (renamed) followMove(from, path);
            else watchNew(path, false);
        }
    }
}

// Unlike inotify's pair of events, a rename arrives here as one event with both sides, so no
// cookie has to be matched. -1 stands for a side without a folder id.
void EventJournal::handleMarkEvent(const FolderMarks::Event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        reportOverflow();
        return;
    }
    const auto pathOf = [this](int folder) { return folder == -1 ? std::nullopt : watches_.pathOf(folder); };
    const std::optional<std::string> folder = pathOf(event.folder);
    const uint32_t isDir = event.mask & IN_ISDIR;
    if (event.renamed) {
        const std::optional<std::string> to = pathOf(event.toFolder);
        if (folder) noteChange(*folder, event.name, IN_MOVED_FROM | isDir);
        if (to) noteChange(*to, event.toName, IN_MOVED_TO | isDir);
        if (!isDir) return;
        // A side without a mark is inotify's to tell, or lies outside the roots.
        if (folder && to) followMove(joinPath(*folder, event.name), joinPath(*to, event.toName));
        else if (folder) removeWatchesBelow(joinPath(*folder, event.name));
        else if (to) watchNew(joinPath(*to, event.toName), false);
        return;
    }
    if (!folder) return;
    // "." names the marked folder itself, which noteChange() expects as an empty name.
    const bool itself = event.name == ".";
    noteChange(*folder, itself ? "" : event.name, event.mask);
    if (itself && (event.mask & IN_DELETE_SELF) && watches_.erase(event.folder)) --markCount_;
}

// Turns one mask, from a watch or a mark, into noted events; an empty name means the folder
// itself. A file "b" created in "/a" gives two: "/a" with changed metadata and "/a/b" as created.
void EventJournal::noteChange(const std::string& folder, std::string_view name, uint32_t mask) {
    using namespace EventFlag;
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The parent's watch reports the folder itself; only a root has no parent watched.
        if (isRoot(folder)) note(folder, rootChanged | itemIsDir);
        return;
    }
    const bool named = !name.empty();
    std::string path = named ? joinPath(folder, name) : folder;
    const bool isDir = mask & IN_ISDIR;
    uint32_t type = isDir ? itemIsDir : itemIsFile;
    if ((mask & (IN_CREATE | IN_MOVED_TO)) && !isDir) type = typeOnDisk(path);

    // Adding, removing or renaming an entry changes its folder's modification time too.
    if (named && (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)))
        note(folder, itemInodeMetaMod | itemIsDir);
    if (mask & IN_CREATE) {
        note(path, itemCreated | type);
        // Entries may appear in the new folder before its watch is set. Announcing makes the setup
        // note what it finds there, and an entry reported both ways is merged by path.
        if (isDir) watchNew(path, true);
    }
    if (mask & IN_DELETE) note(path, itemRemoved | type);
    if ((mask & (IN_DELETE | IN_MOVED_FROM)) && isDir) forgetUnwatchedBelow(path);
    if (mask & IN_MODIFY) note(path, itemModified | type);
    if (mask & IN_ATTRIB) {
        note(path, itemInodeMetaMod | type);
        // A change of mode or owner may have opened a folder that was refused before.
        if (isDir || !named) watchDeniedAgain(path);
    }
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO)) note(path, itemRenamed | type);
}

// A folder not in the table is set up as new under its new name. A known one keeps its watches,
// renamed, if the new place is wanted, and loses them otherwise.
void EventJournal::followMove(const std::string& from, const std::string& to) {
    if (!watches_.find(from)) {
        watchNew(to, false);
    } else if (wanted(to)) {
        // Subfolders whose watch was still to be set under the old name are set now.
        watches_.rename(from, to);
        // Going over watched folders again does no harm: inotify returns the descriptor they
        // already have.
        queueSetup({to, false, true});
    } else {
        removeWatchesBelow(from);
    }
}

void EventJournal::watchNew(const std::string& folder, bool announce) {
    if (wanted(folder)) queueSetup({folder, announce, true});
}

void EventJournal::watchDeniedAgain(const std::string& folder) {
    if (denied_.empty()) return;
    // The paths are collected first, since the loop that queues them erases from the set walked
    // here.
    std::vector<std::string> again;
    if (denied_.count(folder)) again.push_back(folder);
    const std::string prefix = folder == "/" ? folder : folder + "/";
    for (auto at = denied_.lower_bound(prefix); at != denied_.end() && at->starts_with(prefix); ++at)
        again.push_back(*at);
    // A folder still closed is denied again, and stays in the set.
    for (const std::string& path : again) {
        denied_.erase(path);
        watchNew(path, false);
    }
}

// Called on the journal's thread with threadFirst_ holding the wanted first folders.
void EventJournal::queueRoots(uint64_t ticket) {
    const auto put = [this](auto& lane, SetupItem item) {
        track(item);
        lane.push_back(std::move(item));
    };
    std::vector<std::string> first;
    // Roots are queued below in any case, and folders outside the roots or refused by the filter
    // get no place.
    for (const auto& folder : threadFirst_)
        if (!isRoot(folder) && wanted(folder)) first.push_back(folder);
    threadFirst_ = std::move(first);
    for (const auto& folder : threadFirst_) {
        // The folders on the way from the root are watched, not listed, before it: a folder left
        // without a watch stands for its whole tree.
        for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
            // For "/home/a/b" this gives "/home" and "/home/a"; with "/home" as the root, just
            // "/home/a" is queued.
            const std::string above = folder.substr(0, slash);
            if (!isRoot(above) && wanted(above)) put(setupFirst_, {above, false, false, false, ticket});
        }
        put(setupFirst_, {folder, false, true, false, ticket});
    }
    // setupNow_ is served before the first folders, but a root there costs one listing: its
    // subfolders are not urgent and join the first or the rest queue.
    for (const auto& root : threadRoots_) put(setupNow_, {root, false, true, false, ticket});
}

// Urgent items go on a stack, a separate one when a caller waits on their ticket. The others join
// the queue of the first folders if they are one or lie below one, and the rest queue if not.
void EventJournal::queueSetup(SetupItem item) {
    track(item);
    if (item.urgent) {
        (item.ticket ? setupAsked_ : setupNow_).push_back(std::move(item));
        return;
    }
    for (const auto& folder : threadFirst_) {
        if (item.path == folder || WatchTable::isBelow(item.path, folder)) {
            setupFirst_.push_back(std::move(item));
            return;
        }
    }
    setupRest_.push_back(std::move(item));
}

// Counts the open items of a ticket and those of the pass over the whole trees. An item put in a
// lane without this would upset the counts in settle().
void EventJournal::track(const SetupItem& item) {
    if (item.ticket) ++openItems_[item.ticket];
    if (!item.urgent) ++passItems_;
}

// Must follow setUp(), which queues the subfolders under the same ticket. For a folder with two
// subfolders the count goes from 1 to 3 in setUp(), to 2 here, and reaches 0 when both are done;
// then the waiting callers are released.
void EventJournal::settle(const SetupItem& item) {
    if (item.ticket) {
        const auto open = openItems_.find(item.ticket);
        if (--open->second == 0) {
            openItems_.erase(open);
            finishRequests(item.ticket);
        }
    }
    // The last item of a pass starts the next one if an overflow asked for it meanwhile. Ticket 0
    // means that nobody waits for it.
    if (!item.urgent && --passItems_ == 0 && std::exchange(passAgain_, false)) queueRoots(0);
}

bool EventJournal::setupPending() const {
    return !setupAsked_.empty() || !setupNow_.empty() || !setupFirst_.empty() || !setupRest_.empty();
}

// Needs setupPending() to be true, as it takes from a lane without a check. The queues go breadth
// first, so a budget that runs out has gone to the upper folders rather than to one deep branch.
EventJournal::SetupItem EventJournal::nextSetup() {
    SetupItem item;
    std::vector<SetupItem>* stack = !setupAsked_.empty() ? &setupAsked_ : !setupNow_.empty() ? &setupNow_ : nullptr;
    if (stack) {
        item = std::move(stack->back());
        stack->pop_back();
    } else {
        std::deque<SetupItem>& lane = setupFirst_.empty() ? setupRest_ : setupFirst_;
        item = std::move(lane.front());
        lane.pop_front();
    }
    return item;
}

void EventJournal::finishMoveAway() {
    std::string folder = std::move(moveAwayPath_);
    // A moved-from string has no specified value, and an empty path is the sign that no move is
    // open.
    moveAwayPath_.clear();
    removeWatchesBelow(folder);
}

// What was lost is unknown, so the roots are reported for a full scan and their folders gone over
// again. During a pass the repeat is put off to its end, so that two passes do not run side by
// side.
void EventJournal::reportOverflow() {
    for (const auto& root : threadRoots_)
        note(root, EventFlag::mustScanSubDirs | EventFlag::kernelDropped | EventFlag::itemIsDir);
    // Folders created during the lost events have no watch yet.
    if (passItems_ > 0) passAgain_ = true;
    else queueRoots(0);
}

bool EventJournal::isRoot(const std::string& path) const {
    for (const auto& root : threadRoots_)
        if (root == path) return true;
    return false;
}

// A root is wanted whatever the filter says. The filter runs on the journal's thread without the
// mutex; it must not call watch(), watchTree() or unwatchTrees(), which wait for this same thread.
bool EventJournal::wanted(const std::string& folder) const {
    if (isRoot(folder)) return true;
    bool inside = false;
    for (const auto& root : threadRoots_)
        if (WatchTable::isBelow(folder, root)) inside = true;
    if (!inside) return false;
    return !threadFilter_ || threadFilter_(folder);
}

void EventJournal::setUpChunk(size_t folders) {
    while (folders-- > 0 && setupPending()) {
        const SetupItem item = nextSetup();
        setUp(item);
        settle(item);
    }
}

void EventJournal::setUp(const SetupItem& item) {
    using namespace EventFlag;
    // The watch comes before the listing: an entry created in between is reported or listed,
    // possibly both, where the reverse order could miss it. A folder that got neither watch nor
    // mark is not entered.
    if (!addWatch(item.path) || !item.descend) return;
    DIR* dir = opendir(item.path.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        // Skips "." and ".." alone; hidden names such as ".git" go on.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        unsigned char type = entry->d_type;
        // Folders past the watches are listed too, for their subfolders' marks: their files cost
        // no path unless announced.
        if (type != DT_DIR && type != DT_UNKNOWN && !item.announce) continue;
        std::string child = joinPath(item.path, name);
        // Some file systems do not give the type in the listing. lstat does not follow links, so a
        // link to a folder is not entered as one.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (lstat(child.c_str(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (item.announce)
            note(child, itemCreated | (type == DT_DIR ? itemIsDir : type == DT_LNK ? itemIsSymlink : itemIsFile));
        if (type != DT_DIR) continue;
        if (!wanted(child)) continue;
        // A first folder met on the way down from a root has its own place in the order.
        if (!item.urgent && std::find(threadFirst_.begin(), threadFirst_.end(), child) != threadFirst_.end()) continue;
        queueSetup({std::move(child), item.announce, true, item.urgent, item.ticket});
    }
    closedir(dir);
}

// True when changes in the folder will be reported, by a watch or a mark, and its subfolders are
// worth visiting. At the budget, a folder already in the table still counts.
bool EventJournal::addWatch(const std::string& folder) {
    if (watchCount_ >= watchBudget_) return watches_.find(folder) || addMark(folder, false);
    // A marked folder keeps its mark: a watch beside it would report each change twice.
    if (markCount_ > 0)
        if (const auto known = watches_.find(folder); known && isMark(*known)) return true;
    int wd = inotify_add_watch(inotifyFd_, folder.c_str(), kWatchMask);
    if (wd >= 0) return record(wd, folder);
    // A folder closed to this user (a copy root makes keeps it 0700 while it fills) is watched
    // once a change of its status, or of a folder above it, may have opened it up.
    if (errno == EACCES) denied_.insert(folder);
    // ENOSPC means the user's limit was reached before our own budget, as other programs draw on
    // it too; a mark may still do. Other errors, such as a folder gone meanwhile, end the attempt.
    if (errno != ENOSPC) return false;
    return addMark(folder, true);
}

bool EventJournal::addMark(const std::string& folder, bool watchesRefused) {
    if (marks_ && markCount_ < markBudget_) {
        const int id = marks_->add(folder);
        if (id != -1) return record(id, folder);
        if (errno == EACCES) denied_.insert(folder);
        // Gone or closed: as with a watch refused for that reason.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES) return false;
        // The system's pool is spent: no later folder gets a mark either.
        if (errno == ENOSPC) markBudget_ = markCount_;
    }
    // Reached without marks, with their budget used up or after another failure. The message is
    // printed once in the journal's life, while the folder is recorded each time.
    if (!budgetReported_) reportBudget(watchesRefused);
    noteUnwatched(folder);
    return false;
}

void EventJournal::reportBudget(bool watchesRefused) {
    budgetReported_ = true;
    const auto watches = static_cast<size_t>(watchCount_);
    const auto marks = static_cast<size_t>(markCount_);
    if (watchesRefused) std::printf("Zarvo: the system allows no more file watches (%zu set)", watches);
    else std::printf("Zarvo: watching %zu folders, half of fs.inotify.max_user_watches", watches);
    if (marks > 0) std::printf(", and %zu more with fanotify marks", marks);
    std::printf("; %s\n", kUnwatchedPromise);
    // Flushed so that the line shows at once when the output goes to a file or a pipe.
    std::fflush(stdout);
}

// Enters an id from the kernel in the table. A new id is counted; a known one with the same path
// also gives true, so that setUp() goes on to subfolders still without a watch.
bool EventJournal::record(int id, const std::string& folder) {
    const auto known = watches_.pathOf(id);
    if (!known) {
        watches_.add(id, folder);
        ++(isMark(id) ? markCount_ : watchCount_);
        return true;
    }
    if (*known == folder) return true;
    // The same folder under another path: a bind mount (keep the first path) or a move that was
    // not seen as one (follow it).
    struct stat here, there;
    // Both paths leading to the same inode means a second mount: false keeps setUp() from walking
    // the tree twice. If the old path is gone or is another folder now, the folder moved and the
    // table follows.
    if (stat(known->c_str(), &there) == 0 && stat(folder.c_str(), &here) == 0 && here.st_dev == there.st_dev &&
        here.st_ino == there.st_ino)
        return false;
    watches_.rename(*known, folder);
    return true;
}

// Keeps the set free of entries that lie below another. With "/a/b" in it, "/a/b/c" is not added;
// adding "/a" takes "/a/b" out.
void EventJournal::noteUnwatched(const std::string& folder) {
    std::lock_guard guard(mutex_);
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        if (unwatched_.count(folder.substr(0, slash))) return;
    // The loop starts its search after the leading slash and so does not test "/" itself.
    if (unwatched_.count("/")) return;
    eraseBelow(unwatched_, folder);
    unwatched_.insert(folder);
}

// denied_ belongs to the journal's thread and needs no lock, while unwatched_ is read by callers
// too.
void EventJournal::forgetUnwatchedBelow(const std::string& folder) {
    denied_.erase(folder);
    eraseBelow(denied_, folder);
    std::lock_guard guard(mutex_);
    unwatched_.erase(folder);
    eraseBelow(unwatched_, folder);
}

void EventJournal::removeWatchesBelow(const std::string& folder) {
    forgetUnwatchedBelow(folder);
    // Removing a mark takes the folder's path, so this has to happen while the table still holds
    // it.
    if (markCount_ > 0)
        for (const int id : watches_.idsBelow(folder))
            if (isMark(id)) marks_->remove(id, *watches_.pathOf(id));
    for (const int id : watches_.removeBelow(folder)) {
        if (isMark(id)) {
            --markCount_;
            continue;
        }
        // The kernel answers with IN_IGNORED, but the id has left the table by then, so the count
        // is lowered here.
        inotify_rm_watch(inotifyFd_, id);
        --watchCount_;
    }
}

// Collected without the lock and without an id; commitNoted() gives the ids.
void EventJournal::note(std::string path, uint32_t flags) { noted_.push_back({std::move(path), flags, 0}); }

// History and pending batch are filled under one hold of the mutex, so a start() in between cannot
// miss an event or get it twice.
void EventJournal::commitNoted() {
    if (noted_.empty()) return;
    std::lock_guard guard(mutex_);
    for (auto& event : noted_) {
        event.id = ++lastId_;
        if (delivery_) {
            // The first event of a batch sets the deadline and later ones do not move it: with a
            // latency of 0.5 s, events at 0 s and 0.3 s both go out at 0.5 s. A steady stream of
            // changes cannot hold a batch back.
            if (pending_.empty() && !pendingOverflowed_) pendingDeadline_ = now() + options_.latencySeconds;
            // A full batch still takes events for paths it already holds; a new path marks it as
            // overflowed.
            if (pendingIndex_.count(event.path) || pending_.size() < options_.batchLimit)
                mergeInto(pending_, pendingIndex_, event);
            else pendingOverflowed_ = true;
        }
        history_.push_back(std::move(event));
        if (history_.size() > options_.historyLimit) {
            // Remembered so that start() can tell whether a replay would be complete.
            evictedUpTo_ = history_.front().id;
            history_.pop_front();
        }
    }
    noted_.clear();
}

void EventJournal::flushDue() {
    std::lock_guard guard(mutex_);
    if (pending_.empty() && !pendingOverflowed_) return;
    if (now() < pendingDeadline_) return;
    Batch batch;
    // An overflowed batch is given up for one request per root to scan everything, under ids above
    // those of the events it replaces.
    if (pendingOverflowed_) {
        for (const auto& root : roots_)
            batch.push_back(
                {root, EventFlag::mustScanSubDirs | EventFlag::userDropped | EventFlag::itemIsDir, ++lastId_});
    } else {
        batch = std::move(pending_);
    }
    // The index holds places in the batch just moved out, so both are cleared before the next
    // event is merged.
    pending_.clear();
    pendingIndex_.clear();
    pendingOverflowed_ = false;
    postLocked(std::move(batch));
}

}  // namespace zarvo
