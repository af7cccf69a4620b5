#pragma once
// Reading files that come from outside (documents, index files, language files) without ever
// blocking or running away: open with O_NONBLOCK so a FIFO or device cannot hang the open, accept
// regular files only, and never read past a cap even when the file grows under us. No mmap: a file
// truncated while mapped would kill the process with SIGBUS.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zarvo {

class RegularFile {
public:
    // nullopt when the path cannot be opened or is not a regular file (after following links).
    static std::optional<RegularFile> open(const std::string& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int fd() const { return fd_; }
    // The size that fstat reported at open.
    int64_t size() const { return size_; }

    // Up to maxBytes from the current position; nullopt on a read error.
    std::optional<std::string> read(size_t maxBytes);

private:
    RegularFile(int fd, int64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    int64_t size_ = 0;
};

// The whole file, or nullopt when it cannot be read, is not a regular file or is larger than
// maxBytes. A file that grows while it is read gives its first maxBytes.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes);

}  // namespace zarvo
