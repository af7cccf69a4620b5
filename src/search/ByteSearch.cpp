#include "search/ByteSearch.h"

#include <cstring>

#include "platform/Processor.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zarvo::ByteSearch {
namespace {

// Candidate starts a block at a time: a start survives when both the needle's first byte and its
// last byte are in place; only survivors compare the bytes between. Answers the first hit, or
// nullptr with `i` at the first start left unexamined.
#if defined(__x86_64__)
__attribute__((target("avx2"))) const char* findWide(const char* from, size_t length, std::string_view needle,
                                                     size_t& i) {
    const size_t k = needle.size();
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i last = _mm256_set1_epi8(needle.back());
    for (; i + k - 1 + 32 <= length; i += 32) {
        const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + k - 1));
        auto mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(starts, first), _mm256_cmpeq_epi8(ends, last))));
        while (mask != 0) {
            const auto bit = static_cast<size_t>(__builtin_ctz(mask));
            if (std::memcmp(from + i + bit + 1, needle.data() + 1, k - 2) == 0) return from + i + bit;
            mask &= mask - 1;
        }
    }
    return nullptr;
}

const char* findNarrow(const char* from, size_t length, std::string_view needle, size_t& i) {
    const size_t k = needle.size();
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; i + k - 1 + 16 <= length; i += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + k - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (mask != 0) {
            const auto bit = static_cast<size_t>(__builtin_ctz(mask));
            if (std::memcmp(from + i + bit + 1, needle.data() + 1, k - 2) == 0) return from + i + bit;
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
    if (const char* hit = hasAvx2 ? findWide(from, length, needle, i) : nullptr) return hit;
    if (const char* hit = findNarrow(from, length, needle, i)) return hit;
#endif
    return static_cast<const char*>(memmem(from + i, length - i, needle.data(), k));
}

}  // namespace zarvo::ByteSearch
