#include "platform/Trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>

#include "platform/Descriptors.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"
#include "platform/Workspace.h"

namespace zarvo::Trash {

namespace {

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// A folder of ours to write into: a real folder (no link), owned by us, on the device.
bool isOwnFolder(const std::string& path, dev_t device) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           status.st_dev == device;
}

bool makeOwnFolder(const std::string& path, dev_t device) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return isOwnFolder(path, device);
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

struct Place {
    std::string folder;  // holds files/ and info/
    std::string top;  // what the recorded path is relative to; empty: the path is absolute
};

std::optional<Place> trashFor(const std::string& path, dev_t device) {
    const std::string home = homeTrash();
    struct stat homeStatus {};
    if (Paths::createFolders(Paths::dataHome(), 0700) && ::stat(Paths::dataHome().c_str(), &homeStatus) == 0 &&
        homeStatus.st_dev == device) {
        if (makeOwnFolder(home, device)) return Place{home, ""};
        return std::nullopt;
    }
    const std::string top = mountTop(path, device);
    const std::string base = top == "/" ? "" : top;
    const std::string uid = std::to_string(::getuid());
    // A shared .Trash counts only when nobody can swap it for a link and it keeps others' folders
    // apart (the sticky bit).
    struct stat shared {};
    const std::string sharedPath = base + "/.Trash";
    if (::lstat(sharedPath.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) &&
        shared.st_dev == device && makeOwnFolder(sharedPath + "/" + uid, device))
        return Place{sharedPath + "/" + uid, top};
    if (makeOwnFolder(base + "/.Trash-" + uid, device)) return Place{base + "/.Trash-" + uid, top};
    return std::nullopt;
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

}  // namespace

std::string homeTrash() { return Paths::dataHome() + "/Trash"; }

int moveToTrash(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return EINVAL;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return errno;
    const std::optional<Place> place = trashFor(path, status.st_dev);
    if (!place) return EXDEV;
    const std::string files = place->folder + "/files", info = place->folder + "/info";
    if (!makeOwnFolder(files, status.st_dev) || !makeOwnFolder(info, status.st_dev)) return EACCES;

    std::string recorded = path;
    if (!place->top.empty()) recorded = place->top == "/" ? path.substr(1) : path.substr(place->top.size() + 1);
    const std::string contents =
        "[Trash Info]\nPath=" + Workspace::percentEncoded(recorded) + "\nDeletionDate=" + deletionDate() + "\n";

    const std::string name = path.substr(path.rfind('/') + 1);
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const std::string entry = entryName(name, attempt);
        const std::string infoPath = info + "/" + entry + ".trashinfo";
        // The info file is made first and exclusively: it claims the name in the trash.
        UniqueFd fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return errno;
        }
        if (!writeAll(fd.get(), contents)) {
            const int error = errno ? errno : EIO;
            ::unlink(infoPath.c_str());
            return error;
        }
        fd.reset();
        const std::string target = files + "/" + entry;
        int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // A file system without RENAME_NOREPLACE: the claimed name is checked by hand.
            struct stat taken {};
            if (::lstat(target.c_str(), &taken) == 0) errno = EEXIST;
            else moved = ::rename(path.c_str(), target.c_str());
        }
        if (moved == 0) return 0;
        const int error = errno;
        ::unlink(infoPath.c_str());
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

}  // namespace zarvo::Trash
