#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/Paths.h"

namespace zarvo::InstanceLock {

Claim claim(const std::string& folder) {
    Claim claim;
    if (!Paths::createFolders(folder, 0700)) return claim;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return claim;
    int locked;
    while ((locked = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (locked != 0) {
        if (errno == EWOULDBLOCK) claim.outcome = Outcome::heldElsewhere;
        return claim;
    }
    claim.outcome = Outcome::held;
    claim.folder = std::move(fd);
    return claim;
}

}  // namespace zarvo::InstanceLock
