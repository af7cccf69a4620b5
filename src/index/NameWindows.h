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

    // The offset in the names of the first hit that lies whole between `from` and `to`, or npos.
    // `hitIn(bytes, length)` answers where a hit starts in those bytes, or nullptr, as memmem does.
    template <typename HitIn>
    size_t find(size_t from, size_t to, const HitIn& hitIn) {
        size_t found = std::string_view::npos;
        eachWindow(from, to, [&](size_t at, std::string_view bytes, size_t starts) {
            const char* hit = hitIn(bytes.data(), bytes.size());
            if (hit && static_cast<size_t>(hit - bytes.data()) < starts)
                found = at + static_cast<size_t>(hit - bytes.data());
            return found == std::string_view::npos;
        });
        return found;
    }

    // Calls scan(at, bytes, starts) with the names' bytes from `from` up to `to`, a window at a time
    // from offset `at`: every hit lies whole in the window in whose first `starts` bytes it starts,
    // and each offset is among the starts of one window. Stops once scan() answered false.
    template <typename Scan>
    void eachWindow(size_t from, size_t to, const Scan& scan) {
        while (from < to) {
            const Window window = windowAt(from, to);
            if (!scan(from, window.bytes, window.starts) || window.last) break;
            from += window.starts;
        }
    }

private:
    struct Window {
        std::string_view bytes;  // the names' bytes from where the window was asked for
        size_t starts = 0;  // how many of its first bytes a hit may start at
        bool last = false;  // the window reaches the end asked for: no hit starts after it
    };
    // The bytes from `from`, up to `to` at most. The view holds until the next call.
    Window windowAt(size_t from, size_t to);

    const FileIndex& index_;
    size_t reach_;
    bool fromFile_;
    std::vector<char> buffer_;
    size_t bufferAt_ = 0;
    size_t buffered_ = 0;
};

}  // namespace zarvo
