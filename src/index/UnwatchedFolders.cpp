// The folders that the event stream could not watch, once its watches ran out: nothing tells of
// their changes, so their modification times are looked at instead, a slice every few seconds and
// all of them once a minute: the folders whose times moved are read again, and the files in them
// looked at for a size or time that changed.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "index/AppModel.h"
#include "index/LivePaths.h"
#include "platform/IdlePriority.h"
#include "platform/LongPaths.h"
#include "platform/UniqueFd.h"

namespace zarvo {

namespace {

constexpr auto unwatchedSliceInterval = std::chrono::seconds(5);
constexpr size_t slicesPerRound = 12;  // a round a minute

}  // namespace

void AppModel::scheduleUnwatchedCheck() {
    if (unwatchedTimer_ || !watcher || !watcher->hasUnwatchedFolders() || quitRequested()) return;
    setLiveUpdatesLimited(true);
    unwatchedTimer_ = services_.timers.repeating(writeQueue, unwatchedSliceInterval, unwatchedSliceInterval,
                                                 [this] { checkUnwatchedSlice(); });
}

std::vector<int32_t> AppModel::unwatchedFolderIds() {
    std::vector<int32_t> folders;
    for (const std::string& disk : watcher->unwatchedFolders()) {
        const auto path = indexPathOf(disk);
        if (!path) continue;
        std::optional<int32_t> id;
        {
            std::lock_guard guard(lock);
            id = index.lookup(*path);
        }
        if (!id) continue;
        const std::vector<int32_t> below = foldersBelow(*id);
        folders.insert(folders.end(), below.begin(), below.end());
    }
    return folders;
}

void AppModel::checkFileFacts(const std::vector<int32_t>& folders) {
    struct File {
        int32_t id;
        std::string name;
    };
    std::vector<File> files;
    for (const int32_t folder : folders) {
        // Only this queue changes the index: reading it here needs no lock.
        if (!index.hasEntry(folder) || index.isDeleted(folder)) continue;
        files.clear();
        for (int32_t child = index.firstChild[static_cast<size_t>(folder)]; child >= 0;
             child = index.nextSibling[static_cast<size_t>(child)])
            if (!(index.flags[static_cast<size_t>(child)] & (EntryFlag::folder | EntryFlag::deleted)))
                files.push_back({child, std::string(index.name(child))});
        if (files.empty()) continue;
        const UniqueFd folderFd(LongPaths::openFolder(diskPathOf(index.pathBytes(folder))));
        if (!folderFd) continue;
        for (const File& file : files) {
            struct stat status {};
            // A file gone is told by its folder's times.
            if (fstatat(folderFd.get(), file.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                S_ISDIR(status.st_mode))
                continue;
            const auto at = static_cast<size_t>(file.id);
            const auto size = static_cast<int64_t>(status.st_size);
            const uint32_t mtime = LivePaths::modificationTime(status);
            if (index.size[at] == size && index.mtime[at] == mtime) continue;
            std::lock_guard guard(lock);
            index.size[at] = size;
            index.mtime[at] = mtime;
            ++fixes;
            dirty = true;
        }
    }
}

void AppModel::checkUnwatchedSlice() {
    if (isBuilding() || quitRequested()) return;
    UnwatchedRound& round = unwatchedRound_;
    // Firings queued behind a long walk would run one after another: one of them is enough.
    const TimePoint now = services_.timers.clock().now();
    if (now - round.lastSlice < unwatchedSliceInterval / 2) return;
    round.lastSlice = now;
    bool none = false;
    const int fixesBefore = fixes;
    // Reads of the disk, and the walks of folders found new, must not slow the user's own work.
    runAtIdlePriority([&] {
        // A replaced index has other ids: its round begins anew.
        if (round.next >= round.folders.size() || round.serial != indexSerial) {
            round.folders = unwatchedFolderIds();
            round.next = 0;
            round.serial = indexSerial;
            round.sliceSize = (round.folders.size() + slicesPerRound - 1) / slicesPerRound;
            // Every folder was last read after the previous round began: a change in the second of
            // that read leaves its time as the index has it.
            round.lookedAt = unwatchedRoundStart_;
            unwatchedRoundStart_ = secondsNow();
            none = round.folders.empty();
        }
        const auto first = round.folders.begin() + static_cast<std::ptrdiff_t>(round.next);
        const size_t count = std::min(round.sliceSize, round.folders.size() - round.next);
        round.next += count;
        const std::vector<int32_t> slice(first, first + static_cast<std::ptrdiff_t>(count));
        checkFolderTimes(slice, round.lookedAt);
        checkFileFacts(slice);
    });
    if (none) {
        // Every folder has its watch again, or none of those without is indexed: no more wake-ups.
        unwatchedTimer_.cancel();
        setLiveUpdatesLimited(false);
        return;
    }
    if (fixes != fixesBefore) postContentChanged();
}

}  // namespace zarvo
