// The folders that the event stream could not watch, once its inotify watches and then its
// fanotify marks ran out: nothing tells of their changes, so their modification times are looked
// at instead, a slice every few seconds and all of them in a round of a minute: the folders whose
// times moved are read again, and the files in them looked at for a size or time that changed. A
// change must be found within the round whenever it comes, so rounds do not slow down while
// nothing changes; the looks of a slice stop at a share of a core instead. A look is a system call
// of a few microseconds, nearly all of it the kernel's (a look relative to the parent's descriptor
// costs the same), so that share covers about a hundred thousand folders a minute: where there are
// more, the round takes longer. A file written in place moves no folder's time: a sweep of every
// file's status finds those, over the first round after a walk and slowly afterwards. The folders
// that could not be read for lack of access are tried again at each round.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <span>

#include "index/IndexKeeper.h"
#include "index/LivePaths.h"
#include "platform/IdlePriority.h"
#include "platform/LongPaths.h"
#include "platform/UniqueFd.h"

namespace zarvo {

namespace {

constexpr auto unwatchedSliceInterval = std::chrono::seconds(5);
constexpr size_t slicesPerRound = 12;  // a round a minute
// The processor time the looks of one slice may take: 0.8 % of a core.
constexpr auto sliceLookBudget = std::chrono::milliseconds(40);
// After the first, a sweep of the files takes this many rounds: about eight hours.
constexpr size_t roundsPerLaterSweep = 512;

size_t share(size_t total, size_t parts) { return (total + parts - 1) / parts; }

}  // namespace

void IndexKeeper::scheduleUnwatchedCheck() {
    if (!watcher || quitRequested()) return;
    if (watcher->hasUnwatchedFolders()) setLiveUpdatesLimited(true);
    if (unwatchedTimer_ || (!liveUpdatesLimited_ && unreadable_.empty())) return;
    unwatchedTimer_ = services_.timers.repeating(writeQueue, unwatchedSliceInterval, unwatchedSliceInterval,
                                                 [this] { checkUnwatchedSlice(); });
}

std::vector<int32_t> IndexKeeper::unwatchedFolderIds() {
    UnwatchedRound& round = unwatchedRound_;
    std::vector<std::string> roots = watcher->unwatchedFolders();
    // Looking each folder up again costs more than its look: the same folders under the same
    // index (no entry added or removed since) are kept.
    if (roots == round.roots && round.serial == live_.serial() && round.entries == index.count() &&
        round.deleted == index.deletedCount)
        return std::move(round.folders);
    round.roots = std::move(roots);
    round.entries = index.count();
    round.deleted = index.deletedCount;
    std::vector<int32_t> folders;
    for (const std::string& disk : round.roots) {
        const auto path = indexPathOf(disk);
        if (!path) continue;
        // Only this queue changes the index: reading it here needs no lock. The writers' lock taken
        // at idle priority would hold every search up behind it.
        const std::optional<int32_t> id = index.lookup(*path);
        if (!id) continue;
        const std::vector<int32_t> below = foldersBelow(*id);
        folders.insert(folders.end(), below.begin(), below.end());
    }
    return folders;
}

void IndexKeeper::checkFileFacts(const std::vector<int32_t>& folders) {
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

void IndexKeeper::checkUnwatchedSlice() {
    if (isBuilding() || quitRequested()) return;
    UnwatchedRound& round = unwatchedRound_;
    // Firings queued behind a long walk would run one after another: one of them is enough.
    const TimePoint now = services_.timers.clock().now();
    if (now - round.lastSlice < unwatchedSliceInterval / 2) return;
    round.lastSlice = now;
    bool none = false;
    const int fixesBefore = fixes;
    // A replaced index has other ids: its rounds begin anew, with a look at everything.
    if (round.next >= round.folders.size() || round.serial != live_.serial()) {
        // Reads of the disk, and the walks of folders found new, must not slow the user's own work.
        runAtIdlePriority([&] { readAgainWhatOpenedUp("/"); });
        round.number = round.serial == live_.serial() ? round.number + 1 : 0;
        if (round.number == 0) round.swept = 0;
        // At this queue's own priority: each lookup holds the index's cache lock, which searches
        // take too, and a thread at idle priority that holds it is kept from the processor by every
        // busy thread, and the searches with it.
        round.folders = unwatchedFolderIds();
        round.next = 0;
        round.serial = live_.serial();
        round.sliceSize = share(round.folders.size(), slicesPerRound);
        // Every folder was last read after the previous round began: a change in the second of that
        // read leaves its time as the index has it.
        round.lookedAt = round.startedAt;
        round.startedAt = secondsNow();
        // The folders without a watch may all have left the index; those that cannot be read are
        // still looked at.
        if (round.folders.empty()) setLiveUpdatesLimited(false);
        none = round.folders.empty() && unreadable_.empty();
    }
    // Reads of the disk, and the walks of folders found new, must not slow the user's own work.
    runAtIdlePriority([&] {
        const std::span<const int32_t> slice = std::span(round.folders)
                                                   .subspan(round.next)
                                                   .first(std::min(round.sliceSize, round.folders.size() - round.next));
        FolderTimesCheck check = checkFolderTimes(slice, round.lookedAt, sliceLookBudget);
        round.next += check.looked;
        // The sweep's share of this slice, after the folders whose times moved.
        if (round.swept >= round.folders.size() && round.number > 0) round.swept = 0;
        const size_t rounds = round.number == 0 ? 1 : roundsPerLaterSweep;
        const auto sweepFirst = round.folders.begin() + static_cast<std::ptrdiff_t>(round.swept);
        const size_t swept =
            std::min(share(round.folders.size(), slicesPerRound * rounds), round.folders.size() - round.swept);
        round.swept += swept;
        check.readAgain.insert(check.readAgain.end(), sweepFirst, sweepFirst + static_cast<std::ptrdiff_t>(swept));
        checkFileFacts(check.readAgain);
    });
    if (none) {
        // Every folder has its watch again, or none of those without is indexed: no more wake-ups.
        unwatchedTimer_.cancel();
        return;
    }
    if (fixes != fixesBefore) postContentChanged();
}

}  // namespace zarvo
