#pragma once
// The mount table of /proc/self/mountinfo: which folders are mount points, and of which file system.
// The full walk uses it to stay out of virtual and remote file systems; the mount monitor uses the
// same parser for the volumes it reports.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::Mounts {

struct MountPoint {
    int id = 0;  // the kernel's mount id
    int parentId = 0;  // the mount this one sits on
    std::string path;  // where it is mounted, unescaped
    std::string fsType;  // "ext4", "nfs4", "fuse.sshfs", ...
    std::string source;  // "/dev/sda1", "server:/export", ...
    bool readOnly = false;
};

// Parses mountinfo text line by line; malformed lines are skipped.
std::vector<MountPoint> parse(std::string_view mountinfo);

// The mount points of this process, in the order the kernel lists them; empty when unreadable.
std::vector<MountPoint> current();

// File systems without files of the user's: proc, sysfs, cgroup, devpts, tracefs, ...
bool isVirtual(std::string_view fsType);
// File systems whose files live on another machine: nfs, cifs, sshfs, ...
bool isRemote(std::string_view fsType);

// The mount points of `table` whose visible file system is virtual or remote: the walk never
// descends into them. A mount covered by another at the same path (an automount point once it
// has been triggered) is judged by the one on top.
std::set<std::string> unwalked(const std::vector<MountPoint>& table);

}  // namespace zarvo::Mounts
