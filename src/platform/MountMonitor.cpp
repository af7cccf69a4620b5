/*
 * Compares successive readings of the kernel's mount table and reports the paths below the roots
 * that came or went. The constructor takes the first reading and starts a thread that sleeps in
 * poll() on the table and on an eventfd; each change brings a new reading, which changes()
 * compares with the last. The destructor writes to the eventfd, joins the thread and only then
 * closes the descriptors the thread was polling. If either descriptor cannot be opened, no thread
 * starts and no notice comes.
 */
#include "platform/MountMonitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>

namespace zarvo {

namespace {

bool hasHiddenComponent(const std::string& path) {
    for (size_t i = 0; i + 1 < path.size(); ++i)
        if (path[i] == '/' && path[i + 1] == '.') return true;
    return false;
}

std::set<std::string> volumePaths(const std::vector<Mounts::MountPoint>& table, const std::vector<std::string>& roots) {
    std::set<std::string> paths;
    for (const auto& mount : table)
        if (MountMonitor::isBelowRoots(mount.path, roots)) paths.insert(mount.path);
    return paths;
}

}  // namespace

const std::vector<std::string>& MountMonitor::volumeRoots() {
    static const auto& roots = *new std::vector<std::string>{"/media", "/run/media"};
    return roots;
}

bool MountMonitor::isBelowRoots(const std::string& path, const std::vector<std::string>& roots) {
    for (const auto& root : roots) {
        // A root of "/" counts as length 0, so that the slash expected at path[length] is the
        // path's own first one. With "/media" the length is 6: "/media/usb" passes, while
        // "/media", "/media/" and "/mediaX" do not.
        const size_t length = root == "/" ? 0 : root.size();
        if (path.size() > length + 1 && path.compare(0, length, root, 0, length) == 0 && path[length] == '/')
            return true;
    }
    return false;
}

std::vector<std::string> MountMonitor::localVolumes(const std::vector<Mounts::MountPoint>& table,
                                                    const std::vector<std::string>& roots) {
    std::vector<std::string> volumes;
    std::set<std::string> seen;
    for (const auto& mount : table) {
        if (mount.path == "/" || !isBelowRoots(mount.path, roots) || hasHiddenComponent(mount.path)) continue;
        if (Mounts::isVirtual(mount.fsType) || Mounts::isRemote(mount.fsType)) continue;
        if (seen.insert(mount.path).second) volumes.push_back(mount.path);
    }
    return volumes;
}

std::vector<MountMonitor::Notice> MountMonitor::changes(const std::vector<Mounts::MountPoint>& before,
                                                        const std::vector<Mounts::MountPoint>& after,
                                                        const std::vector<std::string>& roots) {
    // A set holds a path once however many mounts are stacked on it, so a notice comes only when
    // the first appears or the last goes.
    const auto was = volumePaths(before, roots);
    const auto now = volumePaths(after, roots);
    std::vector<Notice> notices;
    for (const auto& path : was)
        if (!now.count(path)) notices.push_back({false, path});
    for (const auto& path : now)
        if (!was.count(path)) notices.push_back({true, path});
    return notices;
}

MountMonitor::MountMonitor(Handler handler, std::vector<std::string> roots)
    : handler_(std::move(handler)), roots_(std::move(roots)) {
    // Opened before the first reading, so that a change between the two is still flagged by
    // poll().
    tableFd_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Read here, not on the thread, so that a change right after the construction is one.
    if (tableFd_ >= 0 && wakeFd_ >= 0)
        thread_ = std::thread([this, table = Mounts::current()]() mutable { run(std::move(table)); });
}

MountMonitor::~MountMonitor() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        ssize_t written = write(wakeFd_, &one, sizeof one);
        (void)written;
        thread_.join();
    }
    if (tableFd_ >= 0) close(tableFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

void MountMonitor::run(std::vector<Mounts::MountPoint> table) {
    for (;;) {
        pollfd fds[2] = {{tableFd_, POLLPRI, 0}, {wakeFd_, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake-up is looked at first, so a table change pending at shutdown is not reported.
        if (fds[1].revents || (fds[0].revents & POLLNVAL)) return;
        // The kernel flags a changed table with POLLPRI | POLLERR until the next poll.
        if (fds[0].revents & (POLLPRI | POLLERR)) {
            auto next = Mounts::current();
            for (const auto& notice : changes(table, next, roots_)) handler_(notice);
            table = std::move(next);
        }
    }
}

}  // namespace zarvo
