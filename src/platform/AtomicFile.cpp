#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/Descriptors.h"

namespace zarvo::AtomicFile {

namespace {

// mkostemp fills in the six X.
constexpr std::string_view temporarySuffix = ".tmp-XXXXXX";

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isTemporaryName(std::string_view name) {
    const size_t random = temporarySuffix.find('X');
    if (name.size() <= temporarySuffix.size()) return false;
    const std::string_view suffix = name.substr(name.size() - temporarySuffix.size());
    if (suffix.substr(0, random) != temporarySuffix.substr(0, random)) return false;
    for (const char c : suffix.substr(random))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool write(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string pattern = path + std::string(temporarySuffix);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Held until the descriptor closes, so that removeAbandoned() never takes a file being written.
    (void)flock(fd, LOCK_EX | LOCK_NB);
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(name.data(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(name.data());
        errno = error;
        return false;
    }
    // Make the rename itself durable.
    const int folder = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void removeAbandoned(const std::string& folder, std::chrono::seconds age) {
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    const time_t before = std::time(nullptr) - static_cast<time_t>(age.count());
    while (const dirent* entry = readdir(dir)) {
        if (!isTemporaryName(entry->d_name)) continue;
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {}, named {};
        // The lock fails while a write holds the file; the name is checked to be still this file.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_mtime < before &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            unlinkat(dirFd, entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

}  // namespace zarvo::AtomicFile
