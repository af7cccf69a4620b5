// Folders whose contents could not be read for lack of access: a copy that root makes (cp -a,
// tar x, rsync -a) keeps each folder 0700 while it fills and opens it up at the end, and a folder
// made 000 for a while changes unseen. Such a folder has no watch either, since inotify needs read
// access. Each is read again whole, and watched, once it can be: when an event tells that its
// status changed (chmod, chown), or at the periodic look at the folders without a watch.

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "index/IndexKeeper.h"
#include "index/LivePaths.h"
#include "platform/LongPaths.h"
#include "platform/UniqueFd.h"

namespace zarvo {

void IndexKeeper::noteUnreadable(const std::vector<std::string>& diskFolders) {
    for (const std::string& disk : diskFolders)
        if (const auto path = indexPathOf(disk)) unreadable_.insert(*path);
    if (!unreadable_.empty()) scheduleUnwatchedCheck();
}

namespace {

// The folders of the set at and below `path`.
std::vector<std::string> atAndBelow(const std::set<std::string>& folders, const std::string& path) {
    std::vector<std::string> found;
    if (path != "/" && folders.count(path)) found.push_back(path);
    const std::string prefix = path == "/" ? path : path + "/";
    for (auto at = folders.lower_bound(prefix); at != folders.end() && at->starts_with(prefix); ++at)
        found.push_back(*at);
    return found;
}

// Whether the folder's entries can be listed and looked at now; nothing when it is gone.
std::optional<bool> readable(const std::string& disk) {
    const UniqueFd folder(LongPaths::openFolder(disk));
    struct stat status {};
    // Its entries' status takes search access as well as read access.
    if (folder && fstatat(folder.get(), ".", &status, 0) == 0) return true;
    if (folder || errno == EACCES || errno == EPERM) return false;
    return std::nullopt;
}

}  // namespace

void IndexKeeper::forgetUnreadableBelow(const std::string& path) {
    for (const std::string& folder : atAndBelow(unreadable_, path)) unreadable_.erase(folder);
}

void IndexKeeper::readAgainWhatOpenedUp(const std::string& path) {
    if (unreadable_.empty()) return;
    std::vector<std::string> opened;
    for (const std::string& folder : atAndBelow(unreadable_, path)) {
        if (!unreadable_.count(folder)) continue;  // below one read again
        const std::optional<bool> now = readable(diskPathOf(folder));
        if (now == false) continue;
        // Read again, or gone: the folders below it are judged by that read.
        forgetUnreadableBelow(folder);
        if (now) opened.push_back(folder);
    }
    for (const std::string& folder : opened) rescanSubtree(folder);
}

}  // namespace zarvo
