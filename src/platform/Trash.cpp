#include "platform/Trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Descriptors.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"
#include "platform/Workspace.h"

namespace zarvo::Trash {

namespace {

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The top of the mount that holds `path`: the highest folder above it on the same device.
std::string mountTop(const std::string& path, dev_t device) {
    std::string top = parentOf(path);
    while (top != "/") {
        const std::string up = parentOf(top);
        struct stat status {};
        if (::stat(up.c_str(), &status) != 0 || status.st_dev != device) break;
        top = up;
    }
    return top;
}

// What a folder of the trash must be besides a real folder on the file's device.
enum class Owner {
    user,  // ours, and nobody else may write in it
    rootSticky,  // the shared .Trash: root's, with the sticky bit that keeps each user's folder theirs
};

// Folders opened on the way to one trash, each relative to the one before and never through a link,
// so that no step resolves a path again through a folder that someone else may rename in. What the
// way made is removed again, while still empty, unless the move went through.
class Way {
public:
    explicit Way(dev_t device) : device_(device) {}
    Way(const Way&) = delete;
    Way& operator=(const Way&) = delete;
    ~Way() {
        if (kept_) return;
        for (auto made = made_.rbegin(); made != made_.rend(); ++made)
            ::unlinkat(made->first, made->second.c_str(), AT_REMOVEDIR);
    }

    // The folder `name` in the folder `parent` (shown to the user as `shown`), made first when
    // `make`; -1 with the reason when it is missing or is not what `owner` asks.
    int open(int parent, const std::string& name, const std::string& shown, Owner owner, bool make,
             std::string& reason) {
        bool made = false;
        if (make) {
            made = ::mkdirat(parent, name.c_str(), 0700) == 0;
            if (!made && errno != EEXIST) return refuse(reason, shown, "cannot be made (" + errorText(errno) + ")");
        }
        if (made) made_.emplace_back(parent, name);
        UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!fd) {
            const int error = errno;
            if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(status.st_mode)) return refuse(reason, shown, "is a link");
                if (!S_ISDIR(status.st_mode)) return refuse(reason, shown, "is not a folder");
            }
            return refuse(reason, shown, "cannot be opened (" + errorText(error) + ")");
        }
        if (::fstat(fd.get(), &status) != 0) return refuse(reason, shown, "cannot be read (" + errorText(errno) + ")");
        if (status.st_dev != device_) return refuse(reason, shown, "is on another disk");
        if (owner == Owner::user) {
            if (status.st_uid != ::getuid()) return refuse(reason, shown, "belongs to another user");
            if (status.st_mode & (S_IWGRP | S_IWOTH)) return refuse(reason, shown, "can be changed by other users");
        } else if (status.st_uid != 0 || !(status.st_mode & S_ISVTX)) {
            return refuse(reason, shown, "is not root's with the sticky bit");
        }
        fds_.push_back(std::move(fd));
        return fds_.back().get();
    }

    // A folder the way starts from, kept open as long as what was made in it may be removed.
    int hold(UniqueFd fd) {
        fds_.push_back(std::move(fd));
        return fds_.back().get();
    }

    void keep() { kept_ = true; }

private:
    static int refuse(std::string& reason, const std::string& shown, const std::string& what) {
        reason = "the Trash folder " + shown + " " + what;
        return -1;
    }

    const dev_t device_;
    std::deque<UniqueFd> fds_;
    std::vector<std::pair<int, std::string>> made_;  // (folder, name), in the order made
    bool kept_ = false;
};

// A trash opened: the folder of its files and the folder of their info files.
struct Place {
    std::unique_ptr<Way> way;
    int files = -1, info = -1;
    std::string top;  // what the recorded path is relative to; empty: the path is absolute
};

bool openFilesAndInfo(Place& place, int folder, const std::string& shown, std::string& reason) {
    place.files = place.way->open(folder, "files", shown + "/files", Owner::user, true, reason);
    if (place.files < 0) return false;
    place.info = place.way->open(folder, "info", shown + "/info", Owner::user, true, reason);
    return place.info >= 0;
}

// The trash for a file on `device`: the home trash on the home's own device, else $top/.Trash/$uid
// when $top/.Trash is root's and sticky, else $top/.Trash-$uid.
std::optional<Place> trashFor(const std::string& path, dev_t device, std::string& reason) {
    const std::string dataHome = Paths::dataHome();
    struct stat homeStatus {};
    if (Paths::createFolders(dataHome, 0700) && ::stat(dataHome.c_str(), &homeStatus) == 0 &&
        homeStatus.st_dev == device) {
        Place place{std::make_unique<Way>(device), -1, -1, ""};
        UniqueFd data(::open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!data) {
            reason = "the folder " + dataHome + " cannot be opened (" + errorText(errno) + ")";
            return std::nullopt;
        }
        const int trash =
            place.way->open(place.way->hold(std::move(data)), "Trash", homeTrash(), Owner::user, true, reason);
        if (trash < 0 || !openFilesAndInfo(place, trash, homeTrash(), reason)) return std::nullopt;
        return place;
    }
    const std::string top = mountTop(path, device);
    const std::string base = top == "/" ? "" : top;
    // Opened once for both tries: each way holds a copy, to remove what it made there.
    const UniqueFd topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat topStatus {};
    if (!topFd || ::fstat(topFd.get(), &topStatus) != 0 || topStatus.st_dev != device) {
        reason = "the top of the disk " + top + " cannot be opened";
        return std::nullopt;
    }
    const std::string uid = std::to_string(::getuid());
    {
        // The shared trash is only tried: whatever is wrong with it, the user's own is used.
        Place place{std::make_unique<Way>(device), -1, -1, top};
        std::string passedOver;
        struct stat shared {};
        if (::fstatat(topFd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0) {
            const int from = place.way->hold(UniqueFd(::fcntl(topFd.get(), F_DUPFD_CLOEXEC, 0)));
            const int trash = place.way->open(from, ".Trash", base + "/.Trash", Owner::rootSticky, false, passedOver);
            const int own =
                trash < 0 ? -1 : place.way->open(trash, uid, base + "/.Trash/" + uid, Owner::user, true, passedOver);
            if (own >= 0 && openFilesAndInfo(place, own, base + "/.Trash/" + uid, passedOver)) return place;
        }
    }
    Place place{std::make_unique<Way>(device), -1, -1, top};
    const std::string own = base + "/.Trash-" + uid;
    const int from = place.way->hold(UniqueFd(::fcntl(topFd.get(), F_DUPFD_CLOEXEC, 0)));
    const int trash = place.way->open(from, ".Trash-" + uid, own, Owner::user, true, reason);
    if (trash < 0 || !openFilesAndInfo(place, trash, own, reason)) return std::nullopt;
    return place;
}

// The name a file takes in the trash: its own, numbered after the first attempt, cut short enough
// that the name and its ".trashinfo" fit in one name (NAME_MAX) without splitting a UTF-8 character.
std::string entryName(const std::string& name, int attempt) {
    static constexpr size_t infoSuffix = sizeof ".trashinfo" - 1;
    const std::string number = attempt == 1 ? "" : "." + std::to_string(attempt);
    const size_t room = std::min(name.size(), NAME_MAX - infoSuffix - number.size());
    size_t keep = room;
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep > 0 ? keep : room) + number;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// A folder with another file system mounted on it: it can only be unmounted, never renamed.
bool isMountPoint(int parent, const std::string& name, const struct stat& status, const struct stat& parentStatus) {
    if (!S_ISDIR(status.st_mode)) return false;
    if (status.st_dev != parentStatus.st_dev) return true;
    struct statx extended {};
    return ::statx(parent, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0 &&
           (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

}  // namespace

std::string homeTrash() { return Paths::dataHome() + "/Trash"; }

Expected<void> moveToTrash(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return Failure{errorText(EINVAL)};
    const std::string name = path.substr(path.rfind('/') + 1);
    // The file is named relative to its folder from here on, like every folder of the trash.
    const UniqueFd parent(::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return Failure{errorText(errno)};
    struct stat status {};
    struct stat parentStatus {};
    if (::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return Failure{errorText(errno)};
    if (::fstat(parent.get(), &parentStatus) != 0) return Failure{errorText(errno)};
    if (isMountPoint(parent.get(), name, status, parentStatus))
        return Failure{"a mount point cannot be moved to the Trash"};

    std::string reason;
    std::optional<Place> place = trashFor(path, status.st_dev, reason);
    if (!place) return Failure{reason};

    std::string recorded = path;
    if (!place->top.empty()) recorded = place->top == "/" ? path.substr(1) : path.substr(place->top.size() + 1);
    const std::string contents =
        "[Trash Info]\nPath=" + Workspace::percentEncoded(recorded) + "\nDeletionDate=" + deletionDate() + "\n";

    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const std::string entry = entryName(name, attempt);
        const std::string infoName = entry + ".trashinfo";
        // The info file is made first and exclusively: it claims the name in the trash.
        UniqueFd fd(
            ::openat(place->info, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return Failure{errorText(errno)};
        }
        if (!writeAll(fd.get(), contents)) {
            const int error = errno ? errno : EIO;
            ::unlinkat(place->info, infoName.c_str(), 0);
            return Failure{errorText(error)};
        }
        fd.reset();
        int moved = ::renameat2(parent.get(), name.c_str(), place->files, entry.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // A file system without RENAME_NOREPLACE: the claimed name is checked by hand.
            struct stat taken {};
            if (::fstatat(place->files, entry.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) errno = EEXIST;
            else moved = ::renameat(parent.get(), name.c_str(), place->files, entry.c_str());
        }
        if (moved == 0) {
            place->way->keep();
            return {};
        }
        const int error = errno;
        ::unlinkat(place->info, infoName.c_str(), 0);
        if (error != EEXIST) return Failure{errorText(error)};
    }
    return Failure{errorText(EEXIST)};
}

}  // namespace zarvo::Trash
