#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/Paths.h"

namespace zarvo::InstanceLock {

namespace {

// A folder of the user's alone: no other user may make or swap a lock file in it.
bool isPrivateFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 077) == 0;
}

// The folder the lock files live in, made when missing; nothing when neither the runtime folder
// nor the fallback in /tmp is the user's alone.
std::optional<std::string> lockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime)) {
        folder = std::string(runtime) + "/Zarvo";
    } else {
        folder = "/tmp/zarvo-" + std::to_string(::geteuid());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!isPrivateFolder(folder)) return std::nullopt;
    return folder;
}

// The lock file of one support folder: named by a hash of the folder's path with its links
// resolved as far as it exists, so that two spellings of one folder share it.
std::optional<std::string> lockPath(const std::string& supportFolder) {
    const auto folder = lockFolder();
    if (!folder) return std::nullopt;
    std::error_code ignored;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(supportFolder, ignored);
    const std::string key = resolved.empty() ? supportFolder : resolved.string();
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "/instance-%016llx.lock", static_cast<unsigned long long>(hash));
    return *folder + name;
}

// The claim on a lock file is an open-file-description lock: the tool can test it with F_OFD_GETLK
// without taking it, so that asking never makes an application that starts meanwhile think
// another one runs.
struct flock wholeFile(short type) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    return region;
}

}  // namespace

Claim claim(const std::string& supportFolder) {
    Claim claim;
    const auto path = lockPath(supportFolder);
    UniqueFd fd;
    int locked;
    if (path) {
        fd.reset(::open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) return claim;
        struct flock region = wholeFile(F_WRLCK);
        while ((locked = ::fcntl(fd.get(), F_OFD_SETLK, &region)) != 0 && errno == EINTR) {}
        if (locked != 0 && errno == EACCES) errno = EAGAIN;
    } else {
        // No lock folder of the user's alone: the support folder itself is locked, which needs it to
        // exist.
        if (!Paths::createFolders(supportFolder, 0700)) return claim;
        fd.reset(::open(supportFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) return claim;
        while ((locked = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    }
    if (locked != 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) claim.outcome = Outcome::heldElsewhere;
        return claim;
    }
    claim.outcome = Outcome::held;
    claim.lock = std::move(fd);
    return claim;
}

bool isClaimed(const std::string& supportFolder) {
    const auto path = lockPath(supportFolder);
    // A locked support folder cannot be tested without taking the lock for a moment.
    if (!path) return false;
    const UniqueFd fd(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    struct flock region = wholeFile(F_WRLCK);
    return ::fcntl(fd.get(), F_OFD_GETLK, &region) == 0 && region.l_type != F_UNLCK;
}

}  // namespace zarvo::InstanceLock
