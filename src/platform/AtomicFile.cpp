#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Descriptors.h"

namespace zarvo::AtomicFile {

namespace {

// mkostemp fills in the six X.
constexpr std::string_view temporarySuffix = ".tmp-XXXXXX";

// Large content is copied into the file by several threads at once, each its own stretch: the
// copy into the page cache is most of a large write's cost.
constexpr size_t bytesPerWriter = size_t{16} << 20;
constexpr size_t mostWriters = 4;

bool writeStretchAt(int fd, std::span<const std::string_view> pieces, size_t begin, size_t end) {
    size_t at = 0;
    for (const std::string_view piece : pieces) {
        const size_t from = std::max(begin, at), to = std::min(end, at + piece.size());
        for (size_t done = from; done < to;) {
            const ssize_t written = pwrite(fd, piece.data() + (done - at), to - done, static_cast<off_t>(done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += static_cast<size_t>(written);
        }
        at += piece.size();
        if (at >= end) break;
    }
    return true;
}

bool writePieces(int fd, std::span<const std::string_view> pieces) {
    size_t total = 0;
    for (const std::string_view piece : pieces) total += piece.size();
    const size_t writers = std::clamp<size_t>(total / bytesPerWriter, 1, mostWriters);
    if (writers == 1) {
        for (const std::string_view piece : pieces)
            if (!writeAll(fd, piece)) return false;
        return true;
    }
    const size_t stretch = (total + writers - 1) / writers;
    std::vector<std::thread> helpers;
    // errno is per thread: a helper's failure hands its error back through this.
    std::atomic<int> failure{0};
    for (size_t k = 1; k < writers; ++k) {
        helpers.emplace_back([&, k] {
            if (!writeStretchAt(fd, pieces, k * stretch, std::min(total, (k + 1) * stretch)))
                failure = errno != 0 ? errno : EIO;
        });
    }
    if (!writeStretchAt(fd, pieces, 0, stretch)) failure = errno != 0 ? errno : EIO;
    for (std::thread& helper : helpers) helper.join();
    if (failure != 0) errno = failure;
    return failure == 0;
}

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

// A new temporary file from the pattern in `name`, locked until its descriptor closes: an unlocked
// one is abandoned, and removeAbandoned() may take it. Created and locked in two steps, so it
// may be taken in between; the lock waits for that removal, and the file is then made again.
int createLocked(std::vector<char>& name) {
    const std::vector<char> pattern = name;
    for (;;) {
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {}
        struct stat status {};
        if (locked != 0 || fstat(fd, &status) != 0) {
            const int error = errno;
            close(fd);
            unlink(name.data());
            errno = error;
            return -1;
        }
        if (status.st_nlink > 0) return fd;
        close(fd);
        name = pattern;
    }
}

Failure systemFailure(int error) { return Failure{std::error_code(error, std::system_category()).message(), error}; }

}  // namespace

Target targetOf(const std::string& path, Links links) {
    std::string at = path;
    // The kernel's own bound on a chain of links.
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat status {};
        if (::lstat(at.c_str(), &status) != 0) {
            if (errno == ENOENT) return {Target::Kind::absent, at, 0};
            return {Target::Kind::unreachable, at, errno};
        }
        if (S_ISREG(status.st_mode)) return {Target::Kind::regularFile, at, 0};
        if (S_ISLNK(status.st_mode) && links == Links::replaced) return {Target::Kind::link, at, 0};
        if (!S_ISLNK(status.st_mode) || links == Links::leftAlone)
            return {Target::Kind::notRegular, at, S_ISDIR(status.st_mode) ? EISDIR : 0};
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(at, error);
        if (error) return {Target::Kind::unreachable, at, error.value()};
        at = next.is_absolute() ? next.string() : (std::filesystem::path(folderOf(at)) / next).string();
    }
    return {Target::Kind::unreachable, path, ELOOP};
}

Expected<void> putInPlace(const std::string& temporary, const Target& target) {
    if (target.kind == Target::Kind::absent) {
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) == 0) return {};
        // Only a file system without the flag answers EINVAL.
        if (errno != EINVAL) return systemFailure(errno);
    }
    if (std::rename(temporary.c_str(), target.path.c_str()) != 0) return systemFailure(errno);
    return {};
}

Expected<void> write(const std::string& path, std::string_view bytes, mode_t mode, Links links) {
    return write(path, std::span<const std::string_view>(&bytes, 1), mode, links);
}

Expected<void> write(const std::string& path, std::span<const std::string_view> pieces, mode_t mode, Links links) {
    const auto failed = [](int error) -> Expected<void> {
        errno = error;
        if (error == 0) return Failure{"not a regular file"};
        return systemFailure(error);
    };
    const Target target = targetOf(path, links);
    if (target.kind == Target::Kind::notRegular || target.kind == Target::Kind::unreachable)
        return failed(target.error);
    // Beside the target, so that the rename stays within its file system.
    std::string pattern = target.path + std::string(temporarySuffix);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = createLocked(name);
    if (fd < 0) return failed(errno);
    bool ok = fchmod(fd, mode) == 0 && writePieces(fd, pieces) && fsync(fd) == 0;
    int error = errno;
    // Renamed while the lock still holds, so that the file is never taken for abandoned. After the
    // fsync a failed close cannot lose what was written.
    if (ok) {
        if (const auto placed = putInPlace(name.data(), target); !placed) {
            ok = false;
            error = placed.failure().systemError;
        }
    }
    close(fd);
    if (!ok) {
        unlink(name.data());
        return failed(error != 0 ? error : EIO);
    }
    // Make the rename itself durable.
    const int folder = open(folderOf(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return {};
}

void removeAbandoned(const std::string& folder) {
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (!isTemporaryName(entry->d_name)) continue;
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {
        }, named{};
        // The lock fails while a write holds the file; the name is checked to be still this file.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            unlinkat(dirFd, entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

}  // namespace zarvo::AtomicFile
