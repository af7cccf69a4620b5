#pragma once
// Mounted volumes and notices of their mounting and unmounting. Removable volumes live below
// /media and /run/media, though a disk may be mounted anywhere; the kernel's mount table
// (/proc/self/mountinfo) tells which are mounted, and poll() on it wakes us when it changes.

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Mounts.h"

namespace zarvo {

class MountMonitor {
public:
    struct Notice {
        bool mounted = false;  // else unmounted
        std::string path;
        bool operator==(const Notice&) const = default;
    };
    using Handler = std::function<void(const Notice&)>;

    // The folders below which removable volumes are mounted.
    static const std::vector<std::string>& volumeRoots();
    // Whether the path lies strictly below one of the roots.
    static bool isBelowRoots(const std::string& path, const std::vector<std::string>& roots);

    // The mount points of `table` below the roots that hold local files a user browses: not the
    // root file system, not virtual, not remote, no hidden component; in table order, each once.
    static std::vector<std::string> localVolumes(const std::vector<Mounts::MountPoint>& table,
                                                 const std::vector<std::string>& roots = volumeRoots());

    // The volumes mounted and unmounted between two tables, unmounts first.
    static std::vector<Notice> changes(const std::vector<Mounts::MountPoint>& before,
                                       const std::vector<Mounts::MountPoint>& after,
                                       const std::vector<std::string>& roots = volumeRoots());

    // Calls the handler, on the monitor's own thread, for every mount point that appears or
    // disappears below the roots from now on.
    explicit MountMonitor(Handler handler, std::vector<std::string> roots = volumeRoots());
    ~MountMonitor();
    MountMonitor(const MountMonitor&) = delete;
    MountMonitor& operator=(const MountMonitor&) = delete;

private:
    void run(std::vector<Mounts::MountPoint> table);

    Handler handler_;
    std::vector<std::string> roots_;
    int tableFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace zarvo
