#pragma once
// Index files damaged in ways that keep their layout (every count and length as the file says), with
// a check note beside them that vouches for the damage, as a disk fault under an old note or a note
// written by hand leaves them.

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "index/IndexCheckNote.h"
#include "support/TestSupport.h"

namespace zarvo::test {

struct Damage {
    const char* what;
    size_t array;  // 0 to 9, in the file's order: parent, first child, next sibling, ... lower-case names
    std::function<int64_t(size_t entry, int64_t was)> value;
};

inline const std::vector<Damage>& layoutKeepingDamages() {
    static const std::vector<Damage> damages = {
        {"every parent 2^31-1", 0, [](size_t, int64_t) { return int64_t{0x7fffffff}; }},
        {"every parent its own entry", 0, [](size_t i, int64_t) { return static_cast<int64_t>(i); }},
        {"every parent the entry after", 0, [](size_t i, int64_t) { return static_cast<int64_t>(i + 1); }},
        {"every first child its own entry", 1, [](size_t i, int64_t) { return static_cast<int64_t>(i); }},
        {"every first child 2^31-1", 1, [](size_t, int64_t) { return int64_t{0x7fffffff}; }},
        {"every next sibling the root", 2, [](size_t, int64_t) { return int64_t{0}; }},
        {"every next sibling its own entry", 2, [](size_t i, int64_t) { return static_cast<int64_t>(i); }},
        {"oversized name offsets", 6, [](size_t i, int64_t) { return int64_t{0xfffffff0} - static_cast<int64_t>(i); }},
        {"name offsets falling", 6, [](size_t i, int64_t) { return static_cast<int64_t>(1000 - i); }},
        {"oversized lower-case name offsets", 8, [](size_t, int64_t) { return int64_t{0xfffffff0}; }},
        {"lower-case name offsets falling", 8, [](size_t i, int64_t) { return static_cast<int64_t>(1000 - i); }},
    };
    return damages;
}

// `file` (a serialized index) with the damage done to every element of its array.
inline std::string damaged(std::string file, const Damage& damage) {
    constexpr size_t widths[10] = {4, 4, 4, 1, 8, 4, 4, 1, 4, 1};
    size_t at = 12;
    for (size_t k = 0; k < 10; ++k) {
        int64_t count = 0;
        std::memcpy(&count, file.data() + at, 8);
        at += 8;
        if (k == damage.array) {
            for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
                int64_t was = 0;
                std::memcpy(&was, file.data() + at + i * widths[k], widths[k]);
                const int64_t now = damage.value(i, was);
                std::memcpy(file.data() + at + i * widths[k], &now, widths[k]);
            }
        }
        at += static_cast<size_t>(count) * widths[k];
    }
    return file;
}

// Writes the file at `path` with a check note beside it that vouches for it as it now stands.
inline void writeWithCheckNote(const std::string& path, const std::string& file, bool lean) {
    writeFile(path, file);
    struct stat status {};
    ::stat(path.c_str(), &status);
    timespec later{};
    ::clock_gettime(CLOCK_REALTIME, &later);
    later.tv_sec += 10;  // a note taken at least as long after the file's last change as a note asks
    IndexCheckNote::take(path, status, {lean, 0, true, {}}, later);
}

}  // namespace zarvo::test
