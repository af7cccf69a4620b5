#pragma once
// Finding bytes in the index's buffer of lower-case names: memmem's contract, several times faster
// on that buffer, since glibc's memmem scans short needles a byte at a time.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace zarvo::ByteSearch {

// The first occurrence of `needle` in the `length` bytes at `from`, or nullptr. An empty needle
// is found at `from`.
const char* find(const char* from, size_t length, std::string_view needle);

// The first place of `part` in one name, or npos; 0 for an empty part. Names are short and most
// places fail at their first byte: the loop costs less there than a call into the C library.
inline size_t firstPlaceInName(std::string_view name, std::string_view part) {
    if (part.empty()) return 0;
    for (size_t at = 0; at + part.size() <= name.size(); ++at) {
        if (name[at] == part[0] &&
            (part.size() == 1 || std::memcmp(name.data() + at + 1, part.data() + 1, part.size() - 1) == 0))
            return at;
    }
    return std::string_view::npos;
}

}  // namespace zarvo::ByteSearch
