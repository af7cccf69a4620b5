#include "search/FirstPlaces.h"

#include <algorithm>
#include <cstring>

#include "platform/Processor.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zarvo {

namespace {

// A bit for each of the 64 places from `at`, which has the needle's length less one byte past them.
struct BlockBits {
    uint64_t hits = 0;  // the needle starts there
    uint64_t wordBytes = 0;
    uint64_t ends = 0;  // a 0 byte
};

// The block's first places from its bits and what came before it, which it updates. A carry from
// the start of each name runs through its places without a hit and stops at its first hit (or its
// end): what it sets among the hits are the first ones. A name that runs past the block has its
// carry go out at the top and come in again at the next block's first place.
[[gnu::always_inline]] inline FirstPlaces::Firsts firstsOf(const BlockBits& bits, size_t valid,
                                                           FirstPlaces::Carries& carries) {
    const uint64_t validBits = valid == 64 ? ~uint64_t{0} : (uint64_t{1} << valid) - 1;
    const uint64_t hits = bits.hits & validBits, ends = bits.ends & validBits, words = bits.wordBytes & validBits;
    const uint64_t nameStarts = ((ends << 1) | uint64_t{carries.startsName}) & validBits;
    uint64_t sum = 0;
    const bool carriedOnce = __builtin_add_overflow(~(hits | ends), nameStarts, &sum);
    const bool carriedTwice = __builtin_add_overflow(sum, uint64_t{carries.openName}, &sum);
    FirstPlaces::Firsts firsts;
    firsts.places = sum & hits;
    firsts.afterWordByte = (words << 1) | uint64_t{carries.wordByteBefore};
    firsts.ends = ends;
    firsts.holders = std::popcount(firsts.places);
    firsts.names = std::popcount(ends);
    carries.openName = carriedOnce || carriedTwice;
    carries.startsName = (ends >> (valid - 1) & 1) != 0;
    carries.wordByteBefore = (words >> (valid - 1) & 1) != 0;
    return firsts;
}

#if defined(__x86_64__)
// 32 places a step, and the counts in one instruction each.
__attribute__((target("avx2,popcnt"))) FirstPlaces::Firsts firstsWide(const char* at, std::string_view needle,
                                                                       size_t valid, FirstPlaces::Carries& carries) {
    BlockBits bits;
    const __m256i nine = _mm256_set1_epi8(9), twentyFive = _mm256_set1_epi8(25);
    const __m256i digit0 = _mm256_set1_epi8('0'), letterA = _mm256_set1_epi8('a');
    for (int half = 0; half < 2; ++half) {
        const char* from = at + 32 * half;
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i digit = _mm256_sub_epi8(bytes, digit0), letter = _mm256_sub_epi8(bytes, letterA);
        const __m256i word = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(digit, nine), digit),
                                             _mm256_cmpeq_epi8(_mm256_min_epu8(letter, twentyFive), letter));
        const int shift = 32 * half;
        // A byte past ASCII has its top bit set, which is what the mask gathers.
        bits.wordBytes |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(word, bytes)))} << shift;
        bits.ends |= uint64_t{static_cast<uint32_t>(
                         _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())))}
                     << shift;
        __m256i hit = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(needle[0]));
        for (size_t j = 1; j < needle.size() && !_mm256_testz_si256(hit, hit); ++j) {
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + j));
            hit = _mm256_and_si256(hit, _mm256_cmpeq_epi8(next, _mm256_set1_epi8(needle[j])));
        }
        bits.hits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hit))} << shift;
    }
    return firstsOf(bits, valid, carries);
}

FirstPlaces::Firsts firstsNarrow(const char* at, std::string_view needle, size_t valid,
                                 FirstPlaces::Carries& carries) {
    BlockBits bits;
    const __m128i nine = _mm_set1_epi8(9), twentyFive = _mm_set1_epi8(25);
    const __m128i digit0 = _mm_set1_epi8('0'), letterA = _mm_set1_epi8('a');
    for (int lane = 0; lane < 4; ++lane) {
        const char* from = at + 16 * lane;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i digit = _mm_sub_epi8(bytes, digit0), letter = _mm_sub_epi8(bytes, letterA);
        const __m128i word = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit),
                                          _mm_cmpeq_epi8(_mm_min_epu8(letter, twentyFive), letter));
        const int shift = 16 * lane;
        bits.wordBytes |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(word, bytes)))} << shift;
        bits.ends |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())))}
                     << shift;
        __m128i hit = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(needle[0]));
        for (size_t j = 1; j < needle.size() && _mm_movemask_epi8(hit) != 0; ++j) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j));
            hit = _mm_and_si128(hit, _mm_cmpeq_epi8(next, _mm_set1_epi8(needle[j])));
        }
        bits.hits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hit))} << shift;
    }
    return firstsOf(bits, valid, carries);
}

const bool wide = Processor::hasAvx2() && Processor::hasPopcnt();
#else
FirstPlaces::Firsts firstsNarrow(const char* at, std::string_view needle, size_t valid,
                                 FirstPlaces::Carries& carries) {
    BlockBits bits;
    for (size_t i = 0; i < 64; ++i) {
        const auto byte = static_cast<unsigned char>(at[i]);
        const uint64_t bit = uint64_t{1} << i;
        if (byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z')) bits.wordBytes |= bit;
        if (byte == 0) bits.ends |= bit;
        if (std::memcmp(at + i, needle.data(), needle.size()) == 0) bits.hits |= bit;
    }
    return firstsOf(bits, valid, carries);
}
#endif

}  // namespace

FirstPlaces::FirstPlaces(std::string_view needle, int32_t firstId)
    : needle_(needle), padded_(blockBytes + needle.size() - 1), id_(firstId) {}

FirstPlaces::Firsts FirstPlaces::firstsAt(std::string_view bytes, size_t i, size_t valid) {
    const char* at = bytes.data() + i;
    if (i + padded_.size() > bytes.size()) {
        // No needle holds a 0 byte, so the padding holds no hit.
        std::fill(padded_.begin(), padded_.end(), '\0');
        std::memcpy(padded_.data(), at, std::min(padded_.size(), bytes.size() - i));
        at = padded_.data();
    }
#if defined(__x86_64__)
    if (wide) return firstsWide(at, needle_, valid, carries_);
#endif
    return firstsNarrow(at, needle_, valid, carries_);
}

}  // namespace zarvo
