// Mounted volumes in the index: walked when mounted, removed when unmounted, refreshed at boot.
// Removable volumes are mounted below /media and /run/media; /run is not walked, so the folders
// on the way to a volume there are added here. A file system mounted anywhere else in the indexed
// tree is walked in place of the folder it covers, and that folder walked again once it is gone.

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "index/IndexKeeper.h"
#include "index/LivePaths.h"
#include "platform/MountMonitor.h"
#include "platform/Mounts.h"

namespace zarvo {

std::vector<std::string> IndexKeeper::localVolumes() { return MountMonitor::localVolumes(Mounts::current()); }

std::optional<int32_t> IndexKeeper::volumeParent(FileIndex& into, const std::string& folder,
                                                 const std::string& buildRoot) {
    std::optional<int32_t> id = into.lookup("/");
    if (!id) return std::nullopt;
    std::string path;
    for (const std::string& name : LivePaths::components(folder)) {
        path += "/" + name;
        if (auto next = into.lookup(path)) {
            id = next;
            continue;
        }
        const uint8_t flags = into.flags[static_cast<size_t>(*id)];
        if (!(flags & EntryFlag::folder) || (flags & EntryFlag::link)) return std::nullopt;
        struct stat status {};
        const std::string disk = LivePaths::diskPath(buildRoot, path);
        if (lstat(disk.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
        id = into.append(name, *id, true, false, 0, LivePaths::modificationTime(status));
    }
    return id;
}

void IndexKeeper::observeVolumes() {
    mountMonitor_ = std::make_unique<MountMonitor>(
        [this](const MountMonitor::Notice& notice) {
            writeQueue.async([this, notice] {
                if (notice.mounted) mountVolume(notice.path);
                else unmountVolume(notice.path);
            });
        },
        std::vector<std::string>{services_.buildRoot});
}

bool IndexKeeper::mountIndexed(const std::string& mount) {
    // The watches set for a graft ask the filter, which must know this mount table already.
    liveFilter_.forget();
    const LiveFilter::Places places = liveFilter_.current();
    if (MountMonitor::isBelowRoots(mount, MountMonitor::volumeRoots()))
        return std::find(places.volumes.begin(), places.volumes.end(), mount) != places.volumes.end();
    // Network shares and virtual file systems stay out, as do mounts in places left out.
    return liveFilter_.watches(mount, places);
}

void IndexKeeper::mountVolume(const std::string& volume) {
    if (!mountIndexed(volume)) return;
    if (graftVolume(volume)) {
        dirty = true;
        postContentChanged();
    }
}

bool IndexKeeper::graftVolume(const std::string& volume) {
    const auto path = indexPathOf(volume);
    if (!path || *path == "/") return false;
    const std::set<std::string> skip(excluded.begin(), excluded.end());
    const std::string holder = LivePaths::parentOf(*path);
    const LivePaths::PlacedWalk walked = LivePaths::walkInPlace(volume, holder, skip, !indexSystem());
    // A volume that cannot be read keeps whatever the index has for it.
    if (walked.root < 0) return false;
    {
        std::lock_guard guard(lock);
        const auto parent = volumeParent(index, holder, services_.buildRoot);
        if (!parent) return false;
        if (auto old = index.child(*parent, LivePaths::lastComponent(*path))) index.remove(*old);
        index.graft(walked.index, *parent, true, walked.root);
    }
    noteUnreadable(walked.unreadable);
    if (watcher) watcher->watchTree(volume);
    return true;
}

void IndexKeeper::unmountVolume(const std::string& volume) {
    const auto path = indexPathOf(volume);
    if (!path || *path == "/") return;
    // Outside the volume folders the mount point stays, with what it held before the mount.
    struct stat status {};
    if (!MountMonitor::isBelowRoots(volume, MountMonitor::volumeRoots()) && lstat(volume.c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode) && mountIndexed(volume)) {
        if (graftVolume(volume)) {
            dirty = true;
            postContentChanged();
        }
        return;
    }
    {
        std::lock_guard guard(lock);
        const auto id = index.lookup(*path);
        if (!id) return;
        index.remove(*id);
    }
    dirty = true;
    postContentChanged();
}

void IndexKeeper::refreshVolumes() {
    const auto volumes = localVolumes();
    // Below each volume folder keep the mounted volumes and the folders on the way to them.
    std::vector<std::pair<int32_t, std::string>> folders;
    {
        std::lock_guard guard(lock);
        for (const std::string& root : MountMonitor::volumeRoots()) {
            const auto path = indexPathOf(root);
            if (!path) continue;
            if (auto id = index.lookup(*path)) folders.emplace_back(*id, root);
        }
        while (!folders.empty()) {
            auto [id, folder] = folders.back();
            folders.pop_back();
            for (int32_t child : index.children(id)) {
                const std::string childPath = folder + "/" + std::string(index.name(child));
                if (std::find(volumes.begin(), volumes.end(), childPath) != volumes.end()) continue;
                const bool onTheWay = std::any_of(volumes.begin(), volumes.end(), [&](const std::string& volume) {
                    return LivePaths::isInside(volume, childPath);
                });
                const uint8_t flags = index.flags[static_cast<size_t>(child)];
                if (onTheWay && (flags & EntryFlag::folder) && !(flags & EntryFlag::link))
                    folders.emplace_back(child, childPath);
                else index.remove(child);
            }
        }
    }
    for (const std::string& volume : volumes) graftVolume(volume);
    dirty = true;
    postContentChanged();
}

}  // namespace zarvo
