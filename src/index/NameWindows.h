#pragma once
// The lower-case names of an index as a scan reads them, a window at a time. An index in memory
// gives its buffer whole. One whose names are a view of its mapped file has them read from the
// file into a small buffer that stays in the cache: the first touch of each page of a large
// mapping costs more than the copy, and a scan that finds few hits then touches little else.

#include <cstddef>
#include <string_view>
#include <vector>

namespace zarvo {

class FileIndex;

class NameWindows {
public:
    // `reach`: how many bytes a hit spans (the needle's length), so that every hit that starts in
    // a window lies whole in it.
    NameWindows(const FileIndex& index, size_t reach);

    struct Window {
        std::string_view bytes;  // the names' bytes from where the window was asked for
        size_t starts = 0;  // how many of its first bytes a hit may start at
        bool last = false;  // the window reaches the end asked for: no hit starts after it
    };
    // The bytes from `from`, up to `to` at most. The view holds until the next call.
    Window from(size_t from, size_t to);

private:
    const FileIndex& index_;
    size_t reach_;
    bool fromFile_;
    std::vector<char> buffer_;
    size_t bufferAt_ = 0;
    size_t buffered_ = 0;
};

}  // namespace zarvo
