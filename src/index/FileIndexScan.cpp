// The full walk: one fts pass over a folder tree into a new index, with no sorting, no change of
// directory and no following of links. fts lists the folders and tells folders from the rest by
// their directory entries; the status of each entry (size, time, link or not) is taken by a few
// worker threads while the walk goes on. One status per entry,
// and the same entries and values as a walk that lets fts take every status itself, in a fraction
// of the time: the status calls are most of a walk's cost.

#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "index/FileIndex.h"
#include "platform/Mounts.h"

namespace zarvo {

namespace {

uint32_t clampedTime(const struct stat* status) {
    if (!status) return 0;
    const auto seconds = static_cast<long long>(status->st_mtim.tv_sec);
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

// Entries whose status is still to be taken, by their full paths.
struct StatBatch {
    enum class Kind : uint8_t { missing, other, link, folder };
    struct Status {
        int64_t size = 0;
        uint32_t mtime = 0;
        Kind kind = Kind::missing;
    };

    std::vector<int32_t> ids;
    std::vector<bool> listedAsFolder;  // fts reported a folder: only its time is wanted
    std::vector<uint32_t> pathStarts;
    std::string paths;  // each followed by a 0 byte
    std::vector<Status> results;

    explicit StatBatch(size_t capacity) {
        ids.reserve(capacity);
        listedAsFolder.reserve(capacity);
        pathStarts.reserve(capacity);
        paths.reserve(capacity * 64);
    }

    void add(int32_t id, bool folder, std::string_view path) {
        ids.push_back(id);
        listedAsFolder.push_back(folder);
        pathStarts.push_back(static_cast<uint32_t>(paths.size()));
        paths.append(path);
        paths.push_back('\0');
    }
    const char* path(size_t i) const { return paths.c_str() + pathStarts[i]; }

    void takeStatus() {
        results.resize(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            struct stat status {};
            if (lstat(path(i), &status) != 0) continue;  // vanished or unreadable: size 0 and time 0, as fts reports it
            Status& result = results[i];
            result.kind = S_ISLNK(status.st_mode) ? Kind::link : S_ISDIR(status.st_mode) ? Kind::folder : Kind::other;
            result.size = result.kind == Kind::folder ? 0 : status.st_size;
            result.mtime = clampedTime(&status);
        }
    }
};

// Takes the status of the batches handed to it on worker threads, started with the first full
// batch; a small walk (one folder the live updates read again) or a machine without a spare core
// takes it on the walk's own thread.
class StatPool {
public:
    ~StatPool() { finish(); }

    void submit(std::unique_ptr<StatBatch> batch, bool last) {
        if (threads_.empty() && !last) {
            const unsigned cores = std::thread::hardware_concurrency();
            const unsigned workers = cores <= 1 ? 0 : std::min(cores - 1, 6u);
            for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
        }
        if (threads_.empty()) {
            batch->takeStatus();
            std::lock_guard guard(mutex_);
            done_.push_back(std::move(batch));
            return;
        }
        {
            std::lock_guard guard(mutex_);
            todo_.push_back(std::move(batch));
        }
        wake_.notify_one();
    }

    std::vector<std::unique_ptr<StatBatch>> takeDone() {
        std::lock_guard guard(mutex_);
        return std::exchange(done_, {});
    }

    void finish() {
        {
            std::lock_guard guard(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !todo_.empty(); });
            if (todo_.empty()) return;
            auto batch = std::move(todo_.front());
            todo_.pop_front();
            lock.unlock();
            batch->takeStatus();
            lock.lock();
            done_.push_back(std::move(batch));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<StatBatch>> todo_;
    std::vector<std::unique_ptr<StatBatch>> done_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

constexpr size_t batchSize = 2048;

}  // namespace

FileIndex FileIndex::scan(const std::string& root, const std::set<std::string>& extraSkip, bool lean,
                          const Progress& progress) {
    FileIndex index;
    index.lean = lean;
    if (root == "/") index.reserve(lean ? 400'000 : 2'000'000);
    const std::string topName = rootName(root);
    if (root.empty() || root.find('\0') != std::string::npos) return index;

    std::vector<char> pathCopy(root.begin(), root.end());
    pathCopy.push_back('\0');
    char* paths[] = {pathCopy.data(), nullptr};
    FTS* walk = fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR | FTS_NOSTAT, nullptr);
    if (!walk) return index;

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

    StatPool pool;
    // Entries that fts took for files but that turned out to be folders (a file system whose
    // folder link counts are wrong): walked on their own afterwards.
    std::vector<std::pair<int32_t, std::string>> missedFolders;
    auto apply = [&](std::vector<std::unique_ptr<StatBatch>> batches) {
        for (const auto& batch : batches) {
            for (size_t i = 0; i < batch->ids.size(); ++i) {
                const auto id = static_cast<size_t>(batch->ids[i]);
                const StatBatch::Status& status = batch->results[i];
                index.mtime[id] = status.mtime;
                if (batch->listedAsFolder[i]) continue;
                index.size[id] = status.size;
                if (status.kind == StatBatch::Kind::link) index.flags[id] |= EntryFlag::link;
                if (status.kind == StatBatch::Kind::folder)
                    missedFolders.emplace_back(batch->ids[i], batch->path(i));
            }
        }
    };
    auto batch = std::make_unique<StatBatch>(batchSize);
    auto submit = [&](bool last) {
        if (batch->ids.empty()) return;
        pool.submit(std::move(batch), last);
        batch = std::make_unique<StatBatch>(batchSize);
    };

    int64_t added = 0;
    // Appends the entry with its status still to come from the pool.
    auto add = [&](FTSENT* entry, bool dir, bool link) -> int32_t {
        const int32_t parent = static_cast<int32_t>(entry->fts_parent->fts_number - 1);
        const int32_t id = index.appendEntry(std::string_view(entry->fts_name, entry->fts_namelen), parent, dir, link, 0, 0, false);
        batch->add(id, dir, std::string_view(entry->fts_path, entry->fts_pathlen));
        if (batch->ids.size() >= batchSize) submit(false);
        ++added;
        if (progress && added % 100'000 == 0) progress(added);
        if (added % 4096 == 0) apply(pool.takeDone());
        return id;
    };

    bool started = true;
    while (FTSENT* entry = fts_read(walk)) {
        if (entry->fts_level == FTS_ROOTLEVEL) {
            if (entry->fts_number != 0) continue;  // the root again, after its contents
            // A root without status (it does not exist, or cannot be reached) means the walk never
            // started: the caller gets the empty index, never a lone entry for a missing folder.
            struct stat status {};
            if (entry->fts_info == FTS_NS || entry->fts_info == FTS_ERR || lstat(root.c_str(), &status) != 0) {
                started = false;
                break;
            }
            const bool dir = entry->fts_info == FTS_D || entry->fts_info == FTS_DNR || entry->fts_info == FTS_DC;
            const bool link = S_ISLNK(status.st_mode);
            const int32_t id = index.appendEntry(topName, -1, dir, link, dir ? 0 : status.st_size, clampedTime(&status), false);
            entry->fts_number = id + 1;
            ++added;
            continue;
        }
        switch (entry->fts_info) {
            case FTS_DP:
            case FTS_ERR:
                break;
            case FTS_D: {
                const int32_t id = add(entry, true, false);
                entry->fts_number = id + 1;
                bool skip = index.lean && index.contentsSkipped(id);
                if (!skip && (entry->fts_level <= 3 || !extraSkip.empty() || !unwalkedMounts.empty())) {
                    const std::string path(entry->fts_path, entry->fts_pathlen);
                    skip = (entry->fts_level <= 3 && skipPaths.count(path)) || extraSkip.count(path) ||
                           unwalkedMounts.count(path);
                }
                if (skip) fts_set(walk, entry, FTS_SKIP);
                break;
            }
            case FTS_DNR:
                if (entry->fts_number == 0) add(entry, true, false);
                break;
            case FTS_DC:
                add(entry, true, false);
                break;
            case FTS_SL:
            case FTS_SLNONE:
                add(entry, false, true);
                break;
            case FTS_NS:
                index.appendEntry(std::string_view(entry->fts_name, entry->fts_namelen),
                                  static_cast<int32_t>(entry->fts_parent->fts_number - 1), false, false, 0, 0, false);
                ++added;
                if (progress && added % 100'000 == 0) progress(added);
                break;
            default:  // FTS_NSOK and every other kind: not a folder by its directory entry
                add(entry, false, false);
                break;
        }
    }
    fts_close(walk);
    submit(true);
    pool.finish();
    apply(pool.takeDone());
    if (!started) {
        FileIndex nothing;
        nothing.lean = lean;
        return nothing;
    }
    // Counted in one pass at the end, where the table's cache misses overlap, rather than one
    // miss per entry on the walk's own thread.
    index.countAllNames();
    for (const auto& [id, path] : missedFolders) {
        const auto i = static_cast<size_t>(id);
        const int32_t parent = index.parent[i];
        const std::string name(index.name(id));
        const uint32_t mtime = index.mtime[i];
        index.remove(id);
        if (extraSkip.count(path) || unwalkedMounts.count(path) || skipPaths.count(path)) {
            index.append(name, parent, true, false, 0, mtime);
        } else {
            index.graft(FileIndex::scan(path, extraSkip, lean), parent, true);
        }
    }
    return index;
}

}  // namespace zarvo
