// The full walk: a folder tree read into a new index with no sorting, no change of directory and no
// following of links. Each folder is listed whole - its directory entries, then the status of each
// entry taken relative to the open folder - and its entries are appended together, so that every
// decision about a folder's contents is made on its status before anything below it is read.
// Listing is most of a walk's cost: a few worker threads list the folders that are next in line
// while the walk's own thread appends, in the same order as it would alone, and a thread of its own
// counts the names.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "index/FileIndex.h"
#include "platform/LongPaths.h"
#include "platform/Mounts.h"

namespace zarvo {

namespace {

uint32_t clampedTime(const struct stat& status) {
    const auto seconds = static_cast<long long>(status.st_mtim.tv_sec);
    if (seconds < 0) return 0;
    if (seconds > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(seconds);
}

// The walk's root is named after the folder's own last component; "/" has the empty name.
std::string rootName(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return {};
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end - begin);
}

// A path below a folder, formed as fts forms it: one trailing "/" of the folder is not doubled.
std::string childPath(const std::string& folder, std::string_view name) {
    std::string path;
    const size_t keep = !folder.empty() && folder.back() == '/' ? folder.size() - 1 : folder.size();
    path.reserve(keep + 1 + name.size());
    path.append(folder, 0, keep);
    path.push_back('/');
    path.append(name);
    return path;
}

// A listed folder kept open while folders below it whose paths are too long to open wait to be
// listed; closed when the last of them has been opened.
struct OpenFolder {
    int fd;
    std::atomic<int>& held;
    OpenFolder(int folderFd, std::atomic<int>& heldCount) : fd(folderFd), held(heldCount) { ++held; }
    ~OpenFolder() {
        close(fd);
        --held;
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
};

// Folders kept open at once; past this, a deep folder is opened from the root down again.
constexpr int mostFoldersHeld = 256;

// One folder to list and, once listed, what it holds.
struct Listing {
    enum class Kind : uint8_t { file, folder, link };
    struct Item {
        uint32_t nameEnd;
        uint32_t lowerEnd;  // past the lower-case name's 0 byte
        int64_t size;
        uint64_t lowerHash;
        uint32_t mtime;
        Kind kind;
        uint8_t flags;  // set by the walk, once it knows where the entry goes
        dev_t device;  // folders only: for the cycle test
        ino_t inode;
    };

    std::string path;
    std::shared_ptr<const OpenFolder> above;  // the parent, when this path is too long to open
    std::shared_ptr<const OpenFolder> self;  // this folder, when a child's path is too long
    int32_t id;  // the folder's entry
    uint32_t visited;  // the folder's place among the walk's folders
    int level;

    // Back to back as the index keeps them, so that a folder's names are appended in one piece.
    std::string names;
    std::string lowers;  // each followed by a 0 byte
    std::vector<Item> items;
    bool listed = false;  // guarded by the queue's mutex
    // The folder could not be opened, or its entries looked at, for lack of access.
    bool unreadable = false;

    Listing(std::string folderPath, int32_t folderId, uint32_t folderVisited, int folderLevel)
        : path(std::move(folderPath)), id(folderId), visited(folderVisited), level(folderLevel) {}

    size_t nameStart(size_t i) const { return i == 0 ? 0 : items[i - 1].nameEnd; }
    size_t lowerStart(size_t i) const { return i == 0 ? 0 : items[i - 1].lowerEnd; }
    std::string_view name(size_t i) const { return range(names, nameStart(i), items[i].nameEnd); }
    std::string_view lowerName(size_t i) const { return range(lowers, lowerStart(i), items[i].lowerEnd - 1); }

    // An unreadable folder lists as empty; an entry without status as a file of size 0 and time 0.
    void list(std::vector<char>& buffer, std::atomic<int>& held) {
        const int fd = openFolder();
        above.reset();
        if (fd < 0) {
            unreadable = deniedAccess();
            return;
        }
        bool longChildren = false;
        for (;;) {
            const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
                at += entry->d_reclen;
                const char* entryName = entry->d_name;
                if (entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0))) continue;
                add(fd, entryName);
                longChildren |=
                    items.back().kind == Kind::folder && path.size() + 1 + std::strlen(entryName) >= PATH_MAX;
            }
        }
        if (longChildren && held < mostFoldersHeld) self = std::make_shared<const OpenFolder>(fd, held);
        else close(fd);
    }

private:
    int openFolder() const {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        if (path.size() < PATH_MAX) return open(path.c_str(), flags);
        if (above) return openat(above->fd, path.c_str() + path.rfind('/') + 1, flags);
        return LongPaths::openFolder(path, O_RDONLY | O_NONBLOCK);
    }

    static bool deniedAccess() { return errno == EACCES || errno == EPERM; }

    static std::string_view range(const std::string& bytes, size_t begin, size_t end) {
        return std::string_view(bytes).substr(begin, end - begin);
    }

    void add(int fd, const char* entryName) {
        const std::string_view nameBytes(entryName);
        Item item{};
        item.kind = Kind::file;
        struct stat status;
        if (fstatat(fd, entryName, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            item.kind = S_ISDIR(status.st_mode) ? Kind::folder : S_ISLNK(status.st_mode) ? Kind::link : Kind::file;
            item.size = item.kind == Kind::folder ? 0 : status.st_size;
            item.mtime = clampedTime(status);
            item.device = status.st_dev;
            item.inode = status.st_ino;
        } else {
            unreadable |= deniedAccess();
        }
        names.append(nameBytes);
        const size_t lowerStart = lowers.size();
        FileIndex::appendLowerName(nameBytes, lowers);
        item.lowerHash = fnv1a64(std::string_view(lowers).substr(lowerStart));
        lowers.push_back('\0');
        item.nameEnd = static_cast<uint32_t>(names.size());
        item.lowerEnd = static_cast<uint32_t>(lowers.size());
        items.push_back(item);
    }
};

// The folders still to list, in the order the walk appends their contents. Workers list the
// folders at the head of the line ahead of the walk, a bounded number at a time; the walk lists
// a folder itself when no worker has taken it yet, so a small walk never waits for a thread.
class ListingQueue {
public:
    ~ListingQueue() {
        {
            std::lock_guard guard(mutex_);
            closing_ = true;
        }
        workAvailable_.notify_all();
        for (auto& thread : workers_) thread.join();
    }

    void push(std::unique_ptr<Listing> listing) {
        std::lock_guard guard(mutex_);
        line_.push_back(std::move(listing));
    }

    bool started() const { return started_; }

    // Once the walk has shown itself large, spare cores start listing ahead of it.
    void startWorkers() {
        if (started_) return;
        started_ = true;
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned count = cores <= 1 ? 0 : std::min(cores - 1, 6u);
        {
            std::lock_guard guard(mutex_);
            readAhead_ = count == 0 ? 0 : foldersAhead;
        }
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
    }

    // The next folder in line, listed; nothing when the walk is done. While a worker lists it, the
    // walk lists folders further down the line rather than wait idle.
    std::unique_ptr<Listing> next() {
        std::unique_lock lock(mutex_);
        if (line_.empty()) return nullptr;
        while (taken_ == 0 || !line_.front()->listed) {
            if (line_.size() > taken_ && (taken_ == 0 || hasRoomAhead())) {
                Listing* mine = line_[taken_++].get();
                lock.unlock();
                mine->list(buffer_, held_);
                lock.lock();
                mine->listed = true;
                listedEntries_ += mine->items.size();
                continue;
            }
            walkWaiting_ = true;
            listed_.wait(lock, [this] { return line_.front()->listed; });
            walkWaiting_ = false;
        }
        std::unique_ptr<Listing> listing = std::move(line_.front());
        line_.pop_front();
        --taken_;
        listedEntries_ -= listing->items.size();
        // Woken in bulk once the work ahead has fallen to half, not once per folder.
        if (idle_ > 0 && line_.size() > taken_ && taken_ <= readAhead_ / 2 && listedEntries_ <= entriesAhead / 2)
            workAvailable_.notify_all();
        return listing;
    }

private:
    bool hasRoomAhead() const { return taken_ < readAhead_ && listedEntries_ < entriesAhead; }

    void work() {
        std::vector<char> buffer(bufferBytes);
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            workAvailable_.wait(lock, [this] { return closing_ || (line_.size() > taken_ && hasRoomAhead()); });
            --idle_;
            if (closing_) return;
            Listing* listing = line_[taken_++].get();
            lock.unlock();
            listing->list(buffer, held_);
            lock.lock();
            listing->listed = true;
            listedEntries_ += listing->items.size();
            if (walkWaiting_ && listing == line_.front().get()) listed_.notify_one();
        }
    }

    static constexpr size_t bufferBytes = 64 * 1024;
    // Bounds on the work done ahead of the walk: many small folders, or a few large ones.
    static constexpr size_t foldersAhead = 256;
    static constexpr size_t entriesAhead = 64 * 1024;

    std::atomic<int> held_{0};  // folders kept open for their children; outlives the line
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable listed_;
    std::deque<std::unique_ptr<Listing>> line_;
    size_t taken_ = 0;  // the first `taken_` folders in line are being listed or are listed
    size_t readAhead_ = 0;
    size_t listedEntries_ = 0;  // held by listed folders still in line
    size_t idle_ = 0;
    bool walkWaiting_ = false;
    bool closing_ = false;
    bool started_ = false;
    std::vector<char> buffer_ = std::vector<char>(bufferBytes);
    std::vector<std::thread> workers_;
};

// Counts the names of appended folders on a thread of its own, off the walk's critical path: their
// hashes are handed over in batches, so that the two threads seldom meet, and a walk that gets far
// ahead waits rather than piling hashes up. Only this thread touches the counts until finish().
class NameCounting {
public:
    // The table starts large enough that it grows only by large steps, whose old tables go back
    // to the system; the small ones it would outgrow first would stay with this thread's memory.
    explicit NameCounting(NameCounts& counts) : counts_(counts) {
        counts_.reserve(counts_.size() + initialNames);
        thread_ = std::thread([this] { run(); });
    }
    ~NameCounting() { finish(); }

    void add(const Listing& listing) {
        for (const Listing::Item& item : listing.items) batch_.push_back(item.lowerHash);
        if (batch_.size() >= batchHashes) handOver();
    }

    // Returns once every name added is counted.
    void finish() {
        if (!thread_.joinable()) return;
        handOver();
        {
            std::lock_guard guard(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    static constexpr size_t initialNames = 65536;
    static constexpr size_t batchHashes = 4096;
    static constexpr size_t mostBatchesPending = 8;

    void handOver() {
        if (batch_.empty()) return;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_.size() < mostBatchesPending; });
        pending_.push_back(std::move(batch_));
        lock.unlock();
        changed_.notify_all();
        batch_.clear();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return done_ || !pending_.empty(); });
            if (pending_.empty()) return;
            const std::vector<uint64_t> hashes = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            changed_.notify_all();
            // Each slot fetched well before it is counted, so that the table's cache misses overlap.
            constexpr size_t ahead = 16;
            for (size_t i = 0; i < hashes.size(); ++i) {
                if (i + ahead < hashes.size()) counts_.prefetch(hashes[i + ahead]);
                counts_.increment(hashes[i]);
            }
            lock.lock();
        }
    }

    NameCounts& counts_;
    std::vector<uint64_t> batch_;  // the walk's, not yet handed over
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint64_t>> pending_;
    bool done_ = false;
    std::thread thread_;
};

// Memory that the walk's thread takes fault by fault costs it far more than memory populated a
// stretch at a time, and that thread writes the whole index: so each of the index's buffers is
// populated a little ahead of its end, never further than it is about to grow.
class PagesAhead {
public:
    explicit PagesAhead(FileIndex& index) : index_(index) {}

    void keepUp() {
        ahead(buffers_[0], index_.parent);
        ahead(buffers_[1], index_.firstChild);
        ahead(buffers_[2], index_.nextSibling);
        ahead(buffers_[3], index_.flags);
        ahead(buffers_[4], index_.size);
        ahead(buffers_[5], index_.mtime);
        ahead(buffers_[6], index_.nameOff);
        ahead(buffers_[7], index_.names);
        ahead(buffers_[8], index_.lowerOff);
        ahead(buffers_[9], index_.lower);
    }

private:
    static constexpr size_t stretch = 32 * 1024;
    static constexpr uintptr_t pageMask = 4095;

    struct Buffer {
        const char* data = nullptr;
        size_t populated = 0;  // bytes from data
    };

    // Only whole pages inside the buffer's room, so nothing outside it is touched; a kernel
    // without bulk population leaves the pages to fault as before.
    template <typename Array>
    static void ahead(Buffer& state, const Array& array) {
        using T = typename Array::value_type;
        const char* data = array.storedBytes().data();
        if (data != state.data) state = {data, 0};
        const size_t used = array.size() * sizeof(T);
        if (used + stretch / 2 <= state.populated) return;
        const size_t to = std::min(array.capacity() * sizeof(T), used + stretch);
        const auto begin = (reinterpret_cast<uintptr_t>(data) + std::max(used, state.populated) + pageMask) & ~pageMask;
        const auto end = (reinterpret_cast<uintptr_t>(data) + to) & ~pageMask;
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
        state.populated = to;
    }

    FileIndex& index_;
    Buffer buffers_[10];
};

// A walk of this many entries is no longer the rescan of one small folder.
constexpr int64_t workersAfterEntries = 2000;
constexpr size_t largeWalkEntries = 2'000'000;

// Each walked folder with its parent, so that a folder that is one of its own ancestors (a bind
// mount inside itself) is recorded but not entered. Kept in a deque: the walk's memory peaks as it
// ends, and a vector would then hold up to twice the room, or two copies while it grows.
struct VisitedFolder {
    dev_t device;
    ino_t inode;
    uint32_t parent;  // noParent for the root
};
constexpr uint32_t noParent = std::numeric_limits<uint32_t>::max();

bool closesCycle(const std::deque<VisitedFolder>& visited, uint32_t from, dev_t device, ino_t inode) {
    for (uint32_t at = from; at != noParent; at = visited[at].parent) {
        if (visited[at].device == device && visited[at].inode == inode) return true;
    }
    return false;
}

}  // namespace

FileIndex FileIndex::scan(const std::string& root, const std::set<std::string>& extraSkip, bool lean,
                          const Progress& progress, const StopToken& stopped, std::vector<std::string>* unreadable) {
    FileIndex index;
    index.lean = lean;
    if (root == "/") index.reserve(lean ? 400'000 : 2'000'000);
    scanInto(index, -1, root, extraSkip, progress, stopped, unreadable);
    return index;
}

void FileIndex::scanInto(FileIndex& index, int32_t under, const std::string& root,
                         const std::set<std::string>& extraSkip, const Progress& progress, const StopToken& stopped,
                         std::vector<std::string>* unreadable) {
    if (root.empty() || root.find('\0') != std::string::npos) return;
    // A root without status (it does not exist, or cannot be reached) means the walk never
    // started: the caller gets no entry, never a lone entry for a missing folder.
    struct stat rootStatus;
    if (LongPaths::statNoFollow(root, rootStatus) != 0) return;
    // The walk counts its names as it appends them, so the index's own must be counted first.
    index.countNames(index.count());
    const bool rootIsFolder = S_ISDIR(rootStatus.st_mode);
    const int32_t rootId = index.appendEntry(rootName(root), under, rootIsFolder, S_ISLNK(rootStatus.st_mode),
                                             rootIsFolder ? 0 : rootStatus.st_size, clampedTime(rootStatus), true);
    if (!rootIsFolder) return;

    // Virtual and remote file systems are never walked, wherever they are mounted. Those inside a
    // skipped folder are never reached, which usually leaves none to look for.
    const std::set<std::string>& skipPaths = FileIndex::skipPaths();
    std::set<std::string> unwalkedMounts;
    for (const std::string& mount : Mounts::unwalked(Mounts::current())) {
        const bool unreachable = std::any_of(skipPaths.begin(), skipPaths.end(), [&](const std::string& skipped) {
            return mount.rfind(skipped + "/", 0) == 0 && root.rfind(skipped, 0) != 0;
        });
        if (!unreachable) unwalkedMounts.insert(mount);
    }
    auto skipped = [&](const std::string& path, int level) {
        return (level <= 3 && skipPaths.count(path)) || extraSkip.count(path) || unwalkedMounts.count(path);
    };

    std::deque<VisitedFolder> visited{{rootStatus.st_dev, rootStatus.st_ino, noParent}};
    ListingQueue queue;
    queue.push(std::make_unique<Listing>(root, rootId, 0, 0));
    std::optional<NameCounting> counting;
    std::optional<PagesAhead> pages;
    int64_t added = 1;
    while (std::unique_ptr<Listing> listing = queue.next()) {
        if (stopped.stopRequested()) break;
        if (listing->unreadable && unreadable) unreadable->push_back(listing->path);
        const size_t n = listing->items.size();
        // Flags first, while the last entry's name still ends where the buffers do.
        for (size_t i = 0; i < n; ++i) {
            Listing::Item& item = listing->items[i];
            item.flags = index.placedFlags(listing->name(i), listing->lowerName(i), listing->id,
                                           item.kind == Listing::Kind::folder, item.kind == Listing::Kind::link);
        }
        if (pages) pages->keepUp();
        const auto firstId = static_cast<int32_t>(index.count());
        const size_t namesFrom = index.names.size(), lowerFrom = index.lower.size();
        index.names.append(listing->names);
        index.lower.append(listing->lowers);
        for (size_t i = 0; i < n; ++i) {
            const Listing::Item& item = listing->items[i];
            index.appendPlaced(namesFrom + listing->nameStart(i), lowerFrom + listing->lowerStart(i), listing->id,
                               item.flags, item.size, item.mtime);
        }
        for (size_t i = 0; i < n; ++i) {
            const Listing::Item& item = listing->items[i];
            const int32_t id = firstId + static_cast<int32_t>(i);
            ++added;
            if (progress && added % 100'000 == 0) progress(added);
            if (item.kind != Listing::Kind::folder || closesCycle(visited, listing->visited, item.device, item.inode))
                continue;
            if (index.lean && index.contentsSkipped(id)) continue;
            const int level = listing->level + 1;
            std::string path = childPath(listing->path, listing->name(i));
            if (skipped(path, level)) continue;
            visited.push_back({item.device, item.inode, listing->visited});
            auto next =
                std::make_unique<Listing>(std::move(path), id, static_cast<uint32_t>(visited.size() - 1), level);
            if (next->path.size() >= PATH_MAX) next->above = listing->self;
            queue.push(std::move(next));
        }
        if (counting) {
            counting->add(*listing);
        } else {
            for (const Listing::Item& item : listing->items) index.nameCounts_.increment(item.lowerHash);
        }
        if (added >= workersAfterEntries && !queue.started()) {
            // A large walk: room for a disk's worth of entries at once rather than copies as the
            // arrays double. Room never written to takes no memory.
            if (index.count() < largeWalkEntries) index.reserveRoom(largeWalkEntries);
            queue.startWorkers();
            counting.emplace(index.nameCounts_);
            pages.emplace(index);
        }
    }
}

}  // namespace zarvo
