/*
 * Checks how MountMonitor picks out volumes and reports their changes, first on made-up tables and
 * then on a real mount. The made-up ones are mountinfo text that table() writes and Mounts::parse
 * reads, so they need no privileges. The last test forks a child that mounts and unmounts a tmpfs
 * in its own mount namespace while a monitor watches the folder. The child answers by its exit
 * status: 0 when both notices were right, 77 when the system does not allow the mount, another
 * number for the step that failed.
 */
#include "platform/MountMonitor.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "support/TestSupport.h"

namespace zarvo {
namespace {

using Notice = MountMonitor::Notice;

// One mountinfo line per mount point: path and file-system type.
std::vector<Mounts::MountPoint> table(std::initializer_list<std::pair<const char*, const char*>> mounts) {
    std::string text;
    int id = 20;
    for (const auto& [path, type] : mounts) {
        // The first entry {"/", "ext4"} becomes "20 1 8:1 / / rw,relatime shared:1 - ext4
        // /dev/sdb1 rw". Paths go in as they are, so a blank must be written as \040.
        text += std::to_string(id++);
        text.append(" 1 8:1 / ").append(path).append(" rw,relatime shared:1 - ").append(type).append(" /dev/sdb1 rw\n");
    }
    return Mounts::parse(text);
}

TEST(MountMonitor, LocalVolumesAreLocalBrowsableMountsBelowTheVolumeFolders) {
    auto mounts = table({{"/", "ext4"},
                         {"/media/ann/USB\\040STICK", "vfat"},
                         {"/run/media/ann/Photos", "exfat"},
                         {"/media/ann/share", "cifs"},
                         {"/media/ann/.hidden", "ext4"},
                         {"/media/ann/proc", "proc"},
                         {"/mnt/disk", "ext4"},
                         {"/media", "tmpfs"},
                         {"/home", "ext4"},
                         {"/media/ann/USB\\040STICK", "vfat"}});
    // The share is remote, proc is virtual, .hidden starts with a dot, /media is itself a volume
    // folder, and /mnt/disk and /home lie outside. The stick mounted twice is listed once.
    EXPECT_EQ(MountMonitor::localVolumes(mounts),
              (std::vector<std::string>{"/media/ann/USB STICK", "/run/media/ann/Photos"}));
}

TEST(MountMonitor, ChangesReportVolumesThatCameAndWent) {
    auto before = table({{"/", "ext4"}, {"/media/ann/Old", "vfat"}, {"/media/ann/Kept", "vfat"}});
    auto after =
        table({{"/", "ext4"}, {"/media/ann/Kept", "vfat"}, {"/run/media/ann/New", "ext4"}, {"/srv/other", "ext4"}});
    // Volumes that went come first. /srv/other is new too, but lies below no volume folder.
    EXPECT_EQ(MountMonitor::changes(before, after),
              (std::vector<Notice>{{false, "/media/ann/Old"}, {true, "/run/media/ann/New"}}));
    EXPECT_TRUE(MountMonitor::changes(after, after).empty());
}

TEST(MountMonitor, IsBelowRootsWantsAPathStrictlyInside) {
    const std::vector<std::string> roots = {"/media", "/run/media"};
    EXPECT_TRUE(MountMonitor::isBelowRoots("/media/x", roots));
    EXPECT_TRUE(MountMonitor::isBelowRoots("/run/media/ann/x", roots));
    EXPECT_FALSE(MountMonitor::isBelowRoots("/media", roots));
    EXPECT_FALSE(MountMonitor::isBelowRoots("/media/", roots));
    // Begins with the letters of /media, but names another folder.
    EXPECT_FALSE(MountMonitor::isBelowRoots("/mediaX/y", roots));
    EXPECT_FALSE(MountMonitor::isBelowRoots("/run/x", roots));
    // The whole tree, for the disks mounted anywhere in it.
    EXPECT_TRUE(MountMonitor::isBelowRoots("/home/ann/usb", {"/"}));
    EXPECT_TRUE(MountMonitor::isBelowRoots("/x", {"/"}));
    EXPECT_FALSE(MountMonitor::isBelowRoots("/", {"/"}));
}

// A real mount and unmount, in a mount namespace of a child process so that nothing outside sees it.
TEST(MountMonitor, NoticesARealMountAndUnmount) {
    test::TempDir dir;
    const std::string volume = (dir / "vol").string();
    std::filesystem::create_directory(volume);
    pid_t child = test::forkFlushed();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without the privilege for a mount namespace alone, a user namespace made with it grants
        // the right to mount inside.
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
        // The copied mounts may still be shared with the outer namespace; made private, they pass
        // nothing on to it.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<Notice> seen;
        // Made before the mount, so that the mount is a change it can notice.
        MountMonitor monitor(
            [&](const Notice& notice) {
                std::lock_guard guard(mutex);
                seen.push_back(notice);
                cv.notify_all();
            },
            {dir.str()});
        auto waitFor = [&](size_t count) {
            std::unique_lock guard(mutex);
            // The count is of all notices so far and is checked before sleeping, so one that came
            // early is not missed.
            return cv.wait_for(guard, std::chrono::seconds(5), [&] { return seen.size() >= count; });
        };
        if (mount("zarvo-test", volume.c_str(), "tmpfs", 0, nullptr) != 0) _exit(77);
        // Unmounting before this notice could undo the change before the monitor had seen it.
        if (!waitFor(1)) _exit(1);
        if (umount(volume.c_str()) != 0) _exit(2);
        if (!waitFor(2)) _exit(3);
        bool right = seen[0] == Notice{true, volume} && seen[1] == Notice{false, volume};
        // _exit skips the exit handlers and destructors copied from the parent, whose temporary
        // folder must stay.
        _exit(right ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace available";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zarvo
