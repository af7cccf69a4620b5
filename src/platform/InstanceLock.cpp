#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "platform/Paths.h"

namespace zarvo::InstanceLock {

namespace {

// The lock files of one support folder, each as (folder, name in it); the folder is the support
// folder itself, or the user's private folder in /tmp.
struct Place {
    UniqueFd folder;
    std::string name;
};

// In /tmp the lock is named by a hash of the support folder's path with its links resolved as far
// as it exists, so that two spellings of one folder share it.
std::string sharedName(const std::string& supportFolder) {
    std::error_code ignored;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(supportFolder, ignored);
    const std::string key = resolved.empty() ? supportFolder : resolved.string();
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "instance-%016llx.lock", static_cast<unsigned long long>(hash));
    return name;
}

const char supportLockName[] = "instance.lock";

std::string tmpFolder() { return "/tmp/zarvo-" + std::to_string(::geteuid()); }

// The places that can be had now; `make` makes the folders when missing (the claim), else only
// what exists is looked at (the tool's test).
std::vector<Place> places(const std::string& supportFolder, bool make) {
    std::vector<Place> found;
    if (!make || Paths::createFolders(supportFolder, 0700)) {
        if (auto folder = Paths::openOwnFolder(supportFolder)) found.push_back({std::move(*folder), supportLockName});
    }
    if (make) ::mkdir(tmpFolder().c_str(), 0700);
    // Never through a link: another user may have put one there.
    if (auto folder = Paths::openOwnFolder(tmpFolder(), false))
        found.push_back({std::move(*folder), sharedName(supportFolder)});
    return found;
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

// Our own regular file in the place, opened without following a link.
UniqueFd openLockFile(const Place& place, int flags) {
    UniqueFd fd(::openat(place.folder.get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return UniqueFd();
    return fd;
}

}  // namespace

Claim claim(const std::string& supportFolder) {
    Claim claim;
    for (const Place& place : places(supportFolder, true)) {
        UniqueFd fd = openLockFile(place, O_RDWR | O_CREAT);
        if (!fd) continue;  // a read-only folder: the other place stands in
        struct flock region = wholeFile(F_WRLCK);
        int locked;
        while ((locked = ::fcntl(fd.get(), F_OFD_SETLK, &region)) != 0 && errno == EINTR) {}
        if (locked == 0) {
            claim.locks.push_back(std::move(fd));
        } else if (errno == EAGAIN || errno == EACCES) {
            claim.locks.clear();
            claim.outcome = Outcome::heldElsewhere;
            return claim;
        }
    }
    if (!claim.locks.empty()) claim.outcome = Outcome::held;
    return claim;
}

bool isClaimed(const std::string& supportFolder) {
    for (const Place& place : places(supportFolder, false)) {
        const UniqueFd fd = openLockFile(place, O_RDONLY);
        struct flock region = wholeFile(F_WRLCK);
        if (fd && ::fcntl(fd.get(), F_OFD_GETLK, &region) == 0 && region.l_type != F_UNLCK) return true;
    }
    return false;
}

}  // namespace zarvo::InstanceLock
