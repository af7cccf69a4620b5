/*
 * Turns a text into a seed and a seed into repeatable draws, which are scaled to a range by
 * multiplying instead of by a remainder.
 */
#include "models/SeededShuffle.h"

#include <functional>

namespace zarvo::AISearch {

uint64_t seedOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

SeededRandom::SeededRandom(uint64_t seed) : state_(seed == 0 ? 0x9E3779B97F4A7C15ull : seed) {}

uint64_t SeededRandom::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
}

uint64_t SeededRandom::below(uint64_t n) {
    unsigned __int128 m = static_cast<unsigned __int128>(next()) * n;
    // With n = 10 the threshold is 6; a low half of 10 or more is accepted without computing it.
    if (static_cast<uint64_t>(m) < n) {
        const uint64_t threshold = (0 - n) % n;  // (2^64 - n) mod n
        while (static_cast<uint64_t>(m) < threshold) m = static_cast<unsigned __int128>(next()) * n;
    }
    return static_cast<uint64_t>(m >> 64);
}

}  // namespace zarvo::AISearch
