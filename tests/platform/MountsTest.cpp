#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/MountMonitor.h"
#include "platform/Mounts.h"

namespace zarvo {
namespace {

TEST(Mounts, ParsesMountinfoLinesWithOptionalFieldsAndEscapes) {
    const char* text =
        "22 1 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n"
        "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "40 25 0:35 / /home/ann/My\\040Server rw,relatime - nfs4 srv:/export/ann rw,vers=4.2\n"
        "41 25 8:17 / /media/ann/USB\\134stick ro,relatime shared:7 master:2 - vfat /dev/sdb1 ro\n"
        "broken line\n"
        "42 25 0:50 / relative rw - tmpfs tmpfs rw\n"
        "43 25 0:51 / /no/separator rw tmpfs tmpfs rw\n"
        "44 25 0:52 / /run/user/1000/doc rw,nosuid - fuse.portal portal rw\n"
        // An automount point once triggered: the local file system on top is what a walk sees.
        "50 25 0:60 / /home rw,relatime shared:30 - autofs systemd-1 rw,fd=60\n"
        "51 50 8:3 / /home rw,relatime shared:31 - ext4 /dev/sda3 rw\n"
        // One not triggered yet.
        "52 25 0:61 / /boot/efi rw,relatime - autofs systemd-1 rw,fd=61\n"
        // A remote share mounted over a local folder that was itself a mount point.
        "53 25 8:4 / /srv/share rw - ext4 /dev/sda4 rw\n"
        "54 53 0:62 / /srv/share rw - nfs4 srv:/share rw\n"
        // Same path, but not stacked on each other: each is judged by itself.
        "55 25 0:63 / /mnt/twice rw - proc proc rw\n"
        "56 41 8:5 / /mnt/twice rw - ext4 /dev/sda5 rw\n";
    const auto table = Mounts::parse(text);
    ASSERT_EQ(table.size(), 12u);
    EXPECT_EQ(table[0].id, 22);
    EXPECT_EQ(table[0].parentId, 1);
    EXPECT_EQ(table[0].path, "/proc");
    EXPECT_EQ(table[0].fsType, "proc");
    EXPECT_EQ(table[1].source, "/dev/sda1");
    EXPECT_FALSE(table[1].readOnly);
    EXPECT_EQ(table[2].path, "/home/ann/My Server");
    EXPECT_EQ(table[2].fsType, "nfs4");
    EXPECT_EQ(table[3].path, "/media/ann/USB\\stick");
    EXPECT_TRUE(table[3].readOnly);
    EXPECT_EQ(table[3].fsType, "vfat");

    EXPECT_EQ(Mounts::unwalked(table), (std::set<std::string>{"/home/ann/My Server", "/proc", "/run/user/1000/doc",
                                                              "/boot/efi", "/srv/share", "/mnt/twice"}));
}

TEST(Mounts, ClassifiesFileSystems) {
    for (const char* type : {"proc", "sysfs", "cgroup2", "devpts", "tracefs", "fuse.portal"})
        EXPECT_TRUE(Mounts::isVirtual(type)) << type;
    for (const char* type : {"nfs", "nfs4", "cifs", "fuse.sshfs", "9p"}) EXPECT_TRUE(Mounts::isRemote(type)) << type;
    for (const char* type : {"ext4", "btrfs", "xfs", "tmpfs", "overlay", "vfat", "squashfs", "fuseblk"}) {
        EXPECT_FALSE(Mounts::isVirtual(type)) << type;
        EXPECT_FALSE(Mounts::isRemote(type)) << type;
    }
}

// Inside a chroot or a container's folder, "/" may be a plain folder of a file system mounted
// further up, which this process's table does not show: the walk's root is then judged by no line,
// as "/" always is, and the mounts below it by their own.
TEST(Mounts, ATableWithoutALineForTheRootJudgesTheMountsBelowIt) {
    const char* text =
        "310 290 8:1 /srv/jail/proc /proc rw,nosuid - proc proc rw\n"
        "311 290 0:40 / /tmp rw - tmpfs tmpfs rw\n"
        "312 290 0:5 / /dev rw,nosuid - devtmpfs udev rw\n"
        "313 312 0:6 / /dev/pts rw - devpts devpts rw\n"
        "314 290 0:41 / /srv/share rw - nfs4 srv:/share rw\n"
        "315 290 8:17 / /media/ann/USB rw - vfat /dev/sdb1 rw\n";
    const auto table = Mounts::parse(text);
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(Mounts::unwalked(table), (std::set<std::string>{"/proc", "/dev", "/dev/pts", "/srv/share"}));
    EXPECT_EQ(MountMonitor::localVolumes(table), std::vector<std::string>{"/media/ann/USB"});
}

// Whether "/" is the root of a mount, told by the kernel apart from the table.
bool rootIsAMountPoint() {
    struct statx status {};
    if (statx(AT_FDCWD, "/", 0, STATX_BASIC_STATS, &status) != 0) return true;
    if (!(status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) return true;  // a kernel that cannot tell
    return status.stx_attributes & STATX_ATTR_MOUNT_ROOT;
}

TEST(Mounts, ReadsThisProcessesTable) {
    const auto table = Mounts::current();
    ASSERT_FALSE(table.empty());
    if (!rootIsAMountPoint())
        GTEST_SKIP()
            << "\"/\" is not a mount point here (a chroot or a container's folder): the table has no line for it";
    bool root = false;
    for (const auto& mount : table) root = root || mount.path == "/";
    EXPECT_TRUE(root);
}

}  // namespace
}  // namespace zarvo
