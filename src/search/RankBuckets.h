#pragma once
// The two coarse measures that every ordering key of names packs: how old an entry is and how
// many entries share its name.

#include <cstdint>

namespace zarvo::RankBuckets {

// 0 to 5, newer first: up to 7 days (the future included), 90 days, 1, 3 and 10 years, older.
inline uint64_t age(uint32_t now, uint32_t mtime) {
    const int64_t seconds = int64_t{now} - int64_t{mtime};
    constexpr int64_t day = 86400;
    if (seconds <= 7 * day) return 0;
    if (seconds <= 90 * day) return 1;
    if (seconds <= 365 * day) return 2;
    if (seconds <= 3 * 365 * day) return 3;
    if (seconds <= 10 * 365 * day) return 4;
    return 5;
}

// 0 for names shared by at most 2 entries, 1 for up to 60, 2 beyond.
inline uint64_t commonness(uint32_t sameNames) {
    if (sameNames < 3) return 0;
    if (sameNames < 61) return 1;
    return 2;
}

}  // namespace zarvo::RankBuckets
