#include "index/NameWindows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "index/FileIndex.h"

namespace zarvo {

namespace {

// Below the allocator's threshold for a mapping of its own, so that the buffer's pages come back
// warm from one scan to the next.
constexpr size_t windowBytes = 64 * 1024;

}  // namespace

NameWindows::NameWindows(const FileIndex& index, size_t reach)
    : index_(index), reach_(std::max<size_t>(reach, 1)), fromFile_(index.mappedNames && index.lower.isView()) {}

NameWindows::Window NameWindows::windowAt(size_t from, size_t to) {
    const std::string_view names(index_.lower);
    to = std::min(to, names.size());
    from = std::min(from, to);
    if (!fromFile_) return {names.substr(from, to - from), to - from, true};
    if (from < bufferAt_ || from + std::min(reach_, to - from) > bufferAt_ + buffered_) {
        buffer_.resize(windowBytes + reach_ - 1);
        const size_t wanted = std::min(buffer_.size(), to - from);
        size_t got = 0;
        while (got < wanted) {
            const ssize_t read = ::pread(index_.mappedNames->file.get(), buffer_.data() + got, wanted - got,
                                         static_cast<off_t>(index_.mappedNames->offset + from + got));
            if (read < 0 && errno == EINTR) continue;
            if (read <= 0) break;
            got += static_cast<size_t>(read);
        }
        // A file that cannot be read as it was mapped is read through the mapping, as it always was.
        if (got < wanted) return {names.substr(from, to - from), to - from, true};
        bufferAt_ = from;
        buffered_ = got;
    }
    const std::string_view bytes(buffer_.data() + (from - bufferAt_), std::min(bufferAt_ + buffered_, to) - from);
    const bool last = bufferAt_ + buffered_ >= to;
    return {bytes, last ? bytes.size() : bytes.size() - (reach_ - 1), last};
}

}  // namespace zarvo
