// Live updates: each batch of file-system events is applied to the live index on the index queue,
// and the changes that matter to the user are told to the listener.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "index/IndexKeeper.h"
#include "index/LivePaths.h"
#include "platform/LongPaths.h"

namespace zarvo {

namespace {

constexpr uint32_t mustRescan = EventFlag::mustScanSubDirs | EventFlag::userDropped | EventFlag::kernelDropped;
constexpr uint32_t ignored = EventFlag::rootChanged | EventFlag::mount | EventFlag::unmount;
constexpr uint32_t itemTypes = EventFlag::itemIsFile | EventFlag::itemIsDir | EventFlag::itemIsSymlink;

}  // namespace

std::string IndexKeeper::diskPathOf(const std::string& indexPath) const {
    return LivePaths::diskPath(services_.buildRoot, indexPath);
}

std::optional<std::string> IndexKeeper::indexPathOf(const std::string& diskPath) const {
    return LivePaths::indexPath(services_.buildRoot, diskPath);
}

std::string IndexKeeper::normalise(std::string path) {
    static const auto& data = *new std::string("/System/Volumes/Data");
    if (path == data) return "/";
    if (path.rfind(data + "/", 0) == 0) path.erase(0, data.size());
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool IndexKeeper::shouldIndex(const std::string& path) {
    return liveFilter_.takesEvents(path, excluded, [this](const std::string& folder) {
        std::lock_guard guard(lock);
        return index.lookup(folder).has_value();
    });
}

void IndexKeeper::handle(const std::vector<FSEvent>& batch) {
    int32_t batchStart;
    {
        std::lock_guard guard(lock);
        batchStart = static_cast<int32_t>(index.count());
    }
    bool needsFullBuild = false, eventsLost = false, changed = false;
    std::vector<Change> news;
    for (const FSEvent& event : batch) {
        lastEventId = std::max(lastEventId, event.id);
        if (event.flags & EventFlag::historyDone) {
            historyDone = true;
            continue;
        }
        if (event.flags & EventFlag::eventIdsWrapped) {
            needsFullBuild = true;
            continue;
        }
        if (event.flags & ignored) continue;
        const auto inIndex = indexPathOf(normalise(event.path));
        if (!inIndex || !shouldIndex(*inIndex)) continue;
        const std::string& path = *inIndex;
        if (event.flags & mustRescan) {
            changed = true;
            if (path == "/") needsFullBuild = eventsLost = true;
            else rescanSubtree(path);
            continue;
        }
        auto change = process(path, event, batchStart, changed);
        if (change && historyDone) news.push_back(std::move(*change));
        if (event.flags & EventFlag::itemInodeMetaMod) readAgainWhatOpenedUp(path);
    }
    // Each start of the stream replays a batch, so this sees every new setup of the watches.
    scheduleUnwatchedCheck();
    if (needsFullBuild) {
        fullBuild(eventsLost);
        return;
    }
    if (changed) {
        dirty = true;
        postContentChanged();
    }
    if (!news.empty()) tell(&Listener::changed, std::move(news));
}

std::optional<Change> IndexKeeper::process(const std::string& path, const FSEvent& event, int32_t batchStart,
                                           bool& changed) {
    const std::string disk = diskPathOf(path);
    struct stat status {};
    const bool exists = LongPaths::statNoFollow(disk, status) == 0;
    // Only a missing path or a missing folder on the way means the entry is gone; any other error
    // (no access, I/O, a loop) says nothing about it. Its folder is read again once it can be.
    if (!exists && errno != ENOENT && errno != ENOTDIR) {
        if (errno == EACCES || errno == EPERM) noteUnreadable({LivePaths::parentOf(disk)});
        return std::nullopt;
    }
    std::optional<int32_t> id;
    {
        std::lock_guard guard(lock);
        id = index.lookup(path);
    }
    const auto now = std::chrono::system_clock::now();
    const bool renamed = event.flags & EventFlag::itemRenamed;
    const bool created = event.flags & EventFlag::itemCreated;
    const bool modified = event.flags & EventFlag::itemModified;

    if (!exists) {
        if (!id) return std::nullopt;
        uint8_t flags;
        {
            std::lock_guard guard(lock);
            flags = index.flags[static_cast<size_t>(*id)];
            index.remove(*id);
        }
        changed = true;
        return Change{now, renamed ? Change::Kind::movedAway : Change::Kind::deleted, disk,
                      (flags & EntryFlag::folder) != 0, (flags & EntryFlag::noisy) != 0};
    }

    const bool isDir = S_ISDIR(status.st_mode);
    const bool isLink = S_ISLNK(status.st_mode);
    if (!id) {
        if (!graftPath(path, false, true)) return std::nullopt;
        changed = true;
        bool noisy = false;
        {
            std::lock_guard guard(lock);
            if (auto added = index.lookup(path)) noisy = index.flags[static_cast<size_t>(*added)] & EntryFlag::noisy;
        }
        return Change{now, renamed ? Change::Kind::movedIn : Change::Kind::created, disk, isDir, noisy};
    }

    const int64_t size = isDir ? 0 : static_cast<int64_t>(status.st_size);
    const uint32_t mtime = LivePaths::modificationTime(status);
    uint8_t flags;
    {
        std::lock_guard guard(lock);
        flags = index.flags[static_cast<size_t>(*id)];
    }
    // A link replaced by a file of the same name (or the other way) is a new entry too: the link
    // bit is fixed at append.
    if (isDir != ((flags & EntryFlag::folder) != 0) || isLink != ((flags & EntryFlag::link) != 0)) {
        {
            std::lock_guard guard(lock);
            index.remove(*id);
        }
        changed = true;
        const bool noisy = (flags & EntryFlag::noisy) != 0;
        // The old entry is gone either way; a new one that may not be grafted was never created.
        if (!graftPath(path, false, false))
            return Change{now, Change::Kind::deleted, disk, (flags & EntryFlag::folder) != 0, noisy};
        return Change{now, Change::Kind::created, disk, isDir, noisy};
    }
    {
        std::lock_guard guard(lock);
        index.size[static_cast<size_t>(*id)] = size;
        index.mtime[static_cast<size_t>(*id)] = mtime;
    }
    changed = true;
    if (isDir) {
        // A folder moved onto a path the index knows may hold anything below its children's names:
        // read it again whole. Created folders and changes inside one compare their listing.
        if (renamed) rescanSubtree(path);
        else if (!(event.flags & itemTypes) || created) reconcile(path, *id);
        return std::nullopt;
    }
    const bool noisy = flags & EntryFlag::noisy;
    if (*id >= batchStart) {
        if (created) return Change{now, renamed ? Change::Kind::movedIn : Change::Kind::created, disk, false, noisy};
        if (renamed) return Change{now, Change::Kind::movedIn, disk, false, noisy};
    }
    if (created || renamed || modified) return Change{now, Change::Kind::modified, disk, false, noisy};
    return std::nullopt;
}

void IndexKeeper::rescanSubtree(const std::string& path) {
    std::optional<int32_t> id;
    {
        std::lock_guard guard(lock);
        id = index.lookup(path);
    }
    if (!id) {
        graftMissing(path);
        return;
    }
    {
        std::lock_guard guard(lock);
        if (!index.isFolder(*id) || index.contentsSkipped(*id)) return;
    }
    const std::set<std::string> skip(excluded.begin(), excluded.end());
    const LivePaths::PlacedWalk walked =
        LivePaths::walkInPlace(diskPathOf(path), LivePaths::parentOf(path), skip, !indexSystem());
    // A walk that found nothing (or no folder) keeps the children the index has.
    if (walked.root < 0 || !walked.index.isFolder(walked.root)) return;
    {
        std::lock_guard guard(lock);
        for (int32_t child : index.children(*id)) index.remove(child);
        index.graft(walked.index, *id, false, walked.root);
    }
    forgetUnreadableBelow(path);
    noteUnreadable(walked.unreadable);
    if (watcher) watcher->watchTree(diskPathOf(path));
}

}  // namespace zarvo
