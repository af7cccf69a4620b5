#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/Descriptors.h"

namespace zarvo::AtomicFile {

namespace {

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
    std::atomic<bool> ok{true};
    for (size_t k = 1; k < writers; ++k) {
        helpers.emplace_back([&, k] {
            if (!writeStretchAt(fd, pieces, k * stretch, std::min(total, (k + 1) * stretch))) ok = false;
        });
    }
    if (!writeStretchAt(fd, pieces, 0, stretch)) ok = false;
    for (std::thread& helper : helpers) helper.join();
    return ok;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool write(const std::string& path, std::string_view bytes, mode_t mode) {
    return write(path, std::span<const std::string_view>(&bytes, 1), mode);
}

bool write(const std::string& path, std::span<const std::string_view> pieces, mode_t mode) {
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0;
    ok = ok && writePieces(fd, pieces);
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok) ok = std::rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        unlink(name.data());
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

}  // namespace zarvo::AtomicFile
