#include "search/ByteSearch.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/Processor.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zarvo::ByteSearch {
namespace {

#if defined(__x86_64__)
// Bytes of lower-case file names, the most common first: the letters in about the order of English
// text, interleaved with the separators of words and extensions and the digits of dates and
// numbered files. Every byte not listed (other punctuation, the bytes of letters beyond ASCII)
// counts as rarer than all of these.
constexpr char byCommonness[] = "e.a_t-o1i2s0n r3l4c5p6d7m8u9hgbfykvwxjzq";

constexpr std::array<uint8_t, 256> rarities = [] {
    std::array<uint8_t, 256> rarity{};
    rarity.fill(sizeof byCommonness);
    for (size_t i = 0; byCommonness[i] != 0; ++i)
        rarity[static_cast<unsigned char>(byCommonness[i])] = static_cast<uint8_t>(i);
    return rarity;
}();

uint8_t rarity(char c) { return rarities[static_cast<unsigned char>(c)]; }

// The two places of the needle whose bytes a block of candidate starts is tested on: its two
// rarest, so that few candidates survive to have the whole needle compared.
struct Probes {
    size_t first = 0, second = 0;  // first < second
};

// One pass, with the two rarities held rather than looked up again: it runs once a hit, and the
// hits of a common word come every few hundred bytes.
Probes rarestTwo(std::string_view needle) {
    size_t rarest = 0, next = 1;
    uint8_t rarestRarity = rarity(needle[0]), nextRarity = rarity(needle[1]);
    if (nextRarity > rarestRarity) {
        std::swap(rarest, next);
        std::swap(rarestRarity, nextRarity);
    }
    for (size_t i = 2; i < needle.size(); ++i) {
        const uint8_t r = rarity(needle[i]);
        if (r <= nextRarity) continue;
        if (r > rarestRarity) {
            next = rarest;
            nextRarity = rarestRarity;
            rarest = i;
            rarestRarity = r;
        } else {
            next = i;
            nextRarity = r;
        }
    }
    return rarest < next ? Probes{rarest, next} : Probes{next, rarest};
}

// The candidates among the 32 starts from `at`, a bit each.
__attribute__((target("avx2"))) inline uint32_t survivors(const char* at, Probes probes, __m256i first,
                                                          __m256i second) {
    const __m256i atFirst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + probes.first));
    const __m256i atSecond = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + probes.second));
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(atFirst, first), _mm256_cmpeq_epi8(atSecond, second))));
}

// Candidate starts a block at a time: a start survives when the needle's two probed bytes are in
// place; only survivors compare the whole needle. Answers the first hit, or nullptr with `i` at the
// first start left unexamined. Every load ends before `from + i + k - 1 + block`, inside the bytes.
__attribute__((target("avx2"))) const char* findWide(const char* from, size_t length, std::string_view needle,
                                                     Probes probes, size_t& i) {
    const size_t k = needle.size();
    const __m256i first = _mm256_set1_epi8(needle[probes.first]);
    const __m256i second = _mm256_set1_epi8(needle[probes.second]);
    // Two blocks a step: one test of both masks for the common case of no candidate at all.
    for (; i + k - 1 + 64 <= length; i += 64) {
        const char* at = from + i;
        uint64_t mask = survivors(at, probes, first, second) | uint64_t{survivors(at + 32, probes, first, second)}
                                                                   << 32;
        while (mask != 0) {
            const auto bit = static_cast<size_t>(__builtin_ctzll(mask));
            if (std::memcmp(at + bit, needle.data(), k) == 0) return at + bit;
            mask &= mask - 1;
        }
    }
    return nullptr;
}

const char* findNarrow(const char* from, size_t length, std::string_view needle, Probes probes, size_t& i) {
    const size_t k = needle.size();
    const __m128i first = _mm_set1_epi8(needle[probes.first]);
    const __m128i second = _mm_set1_epi8(needle[probes.second]);
    for (; i + k - 1 + 16 <= length; i += 16) {
        const char* at = from + i;
        const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + probes.first));
        const __m128i atSecond = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + probes.second));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atFirst, first), _mm_cmpeq_epi8(atSecond, second))));
        while (mask != 0) {
            const auto bit = static_cast<size_t>(__builtin_ctz(mask));
            if (std::memcmp(at + bit, needle.data(), k) == 0) return at + bit;
            mask &= mask - 1;
        }
    }
    return nullptr;
}

const bool hasAvx2 = Processor::hasAvx2();
#endif

}  // namespace

const char* find(const char* from, size_t length, std::string_view needle) {
    const size_t k = needle.size();
    if (k == 0) return from;
    if (k > length) return nullptr;
    if (k == 1) return static_cast<const char*>(std::memchr(from, needle.front(), length));
    size_t i = 0;
#if defined(__x86_64__)
    const Probes probes = rarestTwo(needle);
    if (const char* hit = hasAvx2 ? findWide(from, length, needle, probes, i) : nullptr) return hit;
    if (const char* hit = findNarrow(from, length, needle, probes, i)) return hit;
#endif
    return static_cast<const char*>(memmem(from + i, length - i, needle.data(), k));
}

}  // namespace zarvo::ByteSearch
