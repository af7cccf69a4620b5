/*
 * Opens a path without waiting, lets only regular files through and reads them into a string under
 * the caller's cap. Type and size come from the open descriptor, not from the path, so they
 * describe the very file that is read. A RegularFile owns its descriptor, and -1 marks one that
 * was moved from and has nothing to close.
 */
#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {

std::optional<RegularFile> RegularFile::open(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return RegularFile(fd, static_cast<int64_t>(info.st_size));
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this test, moving an object onto itself would close the descriptor it is to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> RegularFile::read(size_t maxBytes) {
    std::string out;
    // Sized from fstat, but bounded by the cap, so a lying size cannot make us allocate more.
    const size_t expected = size_ > 0 ? static_cast<size_t>(size_) : 0;
    // A size of 0 may still hide content, as in /proc, so such a file starts with 64 KiB of room.
    out.resize(std::min(maxBytes, expected > 0 ? expected : size_t{65536}));
    size_t filled = 0;
    while (filled < maxBytes) {
        if (filled == out.size()) {
            // Full: most often the file simply ends here, so look with a small read before growing.
            char probe[4096];
            const ssize_t got = ::read(fd_, probe, std::min(sizeof probe, maxBytes - filled));
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (got == 0) break;
            // Doubles the room, or more when the probe brought more: a file opened at 10 bytes
            // whose probe brings 4096 grows to 4106, not 20. The probe itself was limited to what
            // the cap leaves.
            out.resize(std::min(maxBytes, std::max(out.size() * 2, filled + static_cast<size_t>(got))));
            std::memcpy(out.data() + filled, probe, static_cast<size_t>(got));
            filled += static_cast<size_t>(got);
            continue;
        }
        const ssize_t got = ::read(fd_, out.data() + filled, out.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    // Cuts off the room that was not filled, as when the file shrank after it was opened.
    out.resize(filled);
    return out;
}

std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
    auto file = RegularFile::open(path);
    if (!file || file->size() < 0 || static_cast<uint64_t>(file->size()) > maxBytes) return std::nullopt;
    return file->read(maxBytes);
}

}  // namespace zarvo
