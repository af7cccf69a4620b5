#include "platform/LongPaths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace zarvo::LongPaths {

namespace {

// A descriptor of the folder that holds the path's last component, and where that component
// starts; the short path's case never opens anything (AT_FDCWD with the whole path).
struct Parent {
    int fd = AT_FDCWD;
    size_t last = 0;
    ~Parent() {
        if (fd >= 0) close(fd);
    }
};

bool openParent(const std::string& path, Parent& parent) {
    if (path.size() < PATH_MAX) return true;
    // The last component may end in slashes, which belong to it; the slashes before it do not.
    const size_t lastEnd = path.find_last_not_of('/');
    const size_t slash = lastEnd == std::string::npos ? std::string::npos : path.rfind('/', lastEnd);
    if (slash == std::string::npos || path.size() - slash > PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    size_t parentEnd = slash;
    while (parentEnd > 0 && path[parentEnd - 1] == '/') --parentEnd;
    if (parentEnd == 0) parent.fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t at = 0;
    while (at < parentEnd) {
        if (at > 0) {  // a stretch after the first is relative: no slash may lead it
            while (path[at] == '/') ++at;
            if (at >= parentEnd) break;
        }
        // The longest stretch that one call accepts, ended at a slash.
        size_t end = parentEnd;
        if (end - at >= PATH_MAX) {
            end = path.rfind('/', at + PATH_MAX - 1);
            if (end == std::string::npos || end <= at) {
                errno = ENAMETOOLONG;
                return false;
            }
        }
        const std::string stretch = path.substr(at, end - at);
        const int next = openat(parent.fd, stretch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return false;
        if (parent.fd >= 0) close(parent.fd);
        parent.fd = next;
        at = end;
    }
    if (parent.fd < 0) return false;  // AT_FDCWD too: a long path always opens a stretch
    parent.last = slash + 1;
    return true;
}

}  // namespace

int openFolder(const std::string& path, int flags) {
    Parent parent;
    if (!openParent(path, parent)) return -1;
    return openat(parent.fd, path.c_str() + parent.last, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int statNoFollow(const std::string& path, struct stat& status) {
    Parent parent;
    if (!openParent(path, parent)) return -1;
    return fstatat(parent.fd, path.c_str() + parent.last, &status, AT_SYMLINK_NOFOLLOW);
}

}  // namespace zarvo::LongPaths
