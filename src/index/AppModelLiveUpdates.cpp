// The application model's side of the live updates, the volumes and the verification. These are
// the first, smallest versions: the event handling and the mount monitor fill them in.

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "index/AppModel.h"
#include "platform/Mounts.h"

namespace zarvo {

namespace {

// The character after the prefix must be a slash, so "/a/bc" is not inside "/a/b". The folder must
// come without a trailing slash.
bool isInside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

}  // namespace

// Moves only the event position and the history flag; the index stays as it is. Taking the maximum
// keeps an event with a lower id from moving the position back.
void AppModel::handle(const std::vector<FSEvent>& batch) {
    for (const FSEvent& event : batch) {
        lastEventId = std::max(lastEventId, event.id);
        if (event.flags & EventFlag::historyDone) historyDone = true;
    }
}

// Takes the index lock itself for volume paths, which is why graftMissing calls it only after
// leaving its own locked block.
bool AppModel::shouldIndex(const std::string& path) {
    for (const std::string& skipped : FileIndex::skipPaths())
        if (skipped != "/Volumes" && isInside(path, skipped)) return false;
    if (path == "/Volumes") return false;
    if (path.rfind("/Volumes/", 0) == 0) {
        // The search starts after the nine characters of "/Volumes/", so "/Volumes/Disk/a" yields
        // "/Volumes/Disk". A bare "/Volumes/" stays nine long and is refused below.
        const size_t end = path.find('/', 9);
        const std::string volume = path.substr(0, end);
        if (volume.size() <= 9) return false;
        std::lock_guard guard(lock);
        return index.lookup(volume).has_value();
    }
    if (path.rfind(supportPath(), 0) == 0) return false;
    for (const std::string& folder : excluded)
        if (isInside(path, folder)) return false;
    return true;
}

// Finds the deepest ancestor already indexed, then walks the first missing component whole. With
// only "/a" indexed, "/a/b/c" makes it scan "/a/b", which brings "c" along. True means that the
// path was already there or that a walk was grafted.
bool AppModel::graftMissing(const std::string& path) {
    std::vector<std::string> components;
    for (size_t start = 0; start < path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    int32_t deepest = 0;
    std::string found;
    size_t missing = 0;
    {
        std::lock_guard guard(lock);
        if (index.count() == 0) return false;
        for (; missing < components.size(); ++missing) {
            const std::string candidate = found + "/" + components[missing];
            const auto id = index.lookup(candidate);
            if (!id) break;
            deepest = *id;
            found = candidate;
        }
        // Every component was found, so there is nothing to graft.
        if (missing == components.size()) return true;
        // Only real folders take children: a link to a folder would copy a whole tree into the index.
        const uint8_t flags = index.flags[static_cast<size_t>(deepest)];
        if (!(flags & EntryFlag::folder) || (flags & EntryFlag::link) || index.contentsSkipped(deepest)) return false;
    }
    const std::string first = found + "/" + components[missing];
    struct stat status {};
    if (!shouldIndex(first) || lstat(first.c_str(), &status) != 0) return false;
    const std::set<std::string> skip(excluded.begin(), excluded.end());
    // The disk walk runs with the lock released, so searches can go on reading meanwhile. The id
    // in deepest is used again afterwards, so no other change may replace the index in between;
    // running on the index queue ensures that.
    FileIndex walked = FileIndex::scan(first, skip, !indexSystem());
    if (walked.count() == 0) return false;
    std::lock_guard guard(lock);
    // Removing an entry of the same name first keeps the parent from holding two.
    if (auto old = index.child(deepest, components[missing])) index.remove(*old);
    index.graft(walked, deepest, true);
    return true;
}

std::vector<std::string> AppModel::localVolumes() {
    // Removable volumes are mounted below /media and /run/media.
    std::vector<std::string> volumes;
    for (const Mounts::MountPoint& mount : Mounts::current()) {
        if (Mounts::isVirtual(mount.fsType) || Mounts::isRemote(mount.fsType)) continue;
        // The trailing slashes leave out "/media" and "/run/media" themselves.
        if (mount.path.rfind("/media/", 0) == 0 || mount.path.rfind("/run/media/", 0) == 0)
            volumes.push_back(mount.path);
    }
    return volumes;
}

void AppModel::observeVolumes() {}

void AppModel::refreshVolumes() {}

void AppModel::verify() {}

void AppModel::appendChanges(std::vector<Change> changes) {
    constexpr size_t kept = 1000;
    auto trim = [](std::vector<Change>& list) {
        // Drops from the front, where the oldest are: 1,005 changes lose their first five.
        if (list.size() > kept) list.erase(list.begin(), list.end() - kept);
    };
    // The copies for the user's list come first, because the next step moves the changes out of
    // the vector.
    for (const Change& change : changes)
        if (!change.noisy) changesUser.push_back(change);
    changesAll.insert(changesAll.end(), std::make_move_iterator(changes.begin()),
                      std::make_move_iterator(changes.end()));
    trim(changesAll);
    trim(changesUser);
    services_.notifications.post(NotificationName::changesUpdated);
}

}  // namespace zarvo
