#include "search/FirstPlaces.h"

#include <algorithm>
#include <cstring>

#include "platform/Processor.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zarvo {

namespace {

constexpr size_t blockBytes = 64;

bool isWordByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z');
}

// A bit for each of the 64 places from `at`, which has the needle's length less one byte past
// them: where the needle starts, where a 0 byte ends a name, and, only where the needle starts
// somewhere in the block, the word bytes.
struct BlockBits {
    uint64_t hits = 0;
    uint64_t ends = 0;
    uint64_t wordBytes = 0;
};

#if defined(__x86_64__)
// Of the places where the needle's first and last bytes are, those where the rest of it is too.
uint64_t wholeHits(uint64_t maybe, const char* at, std::string_view needle) {
    if (needle.size() <= 2) return maybe;
    uint64_t hits = maybe;
    for (; maybe != 0; maybe &= maybe - 1) {
        const int bit = std::countr_zero(maybe);
        if (std::memcmp(at + bit + 1, needle.data() + 1, needle.size() - 2) != 0) hits &= ~(uint64_t{1} << bit);
    }
    return hits;
}

// The needle's first and last bytes tell the places that may start it; only those compare the rest,
// and only a block where it starts has its word bytes found.
BlockBits narrowBits(const char* at, std::string_view needle) {
    BlockBits bits;
    const size_t last = needle.size() - 1;
    const __m128i first = _mm_set1_epi8(needle.front()), lastByte = _mm_set1_epi8(needle.back());
    for (int lane = 0; lane < 4; ++lane) {
        const char* from = at + 16 * lane;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i hits = _mm_cmpeq_epi8(bytes, first);
        if (last > 0)
            hits = _mm_and_si128(
                hits, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + last)), lastByte));
        bits.ends |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())))}
                     << (16 * lane);
        bits.hits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hits))} << (16 * lane);
    }
    if (bits.hits == 0) return bits;
    bits.hits = wholeHits(bits.hits, at, needle);
    for (int lane = 0; lane < 4; ++lane) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * lane));
        const __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0')), letter = _mm_sub_epi8(bytes, _mm_set1_epi8('a'));
        const __m128i word = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit),
                                          _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(25)), letter));
        // A byte past ASCII has its top bit set, which is what the mask gathers.
        bits.wordBytes |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(word, bytes)))} << (16 * lane);
    }
    return bits;
}

// The same, 32 bytes a step.
__attribute__((target("avx2"))) BlockBits wideBits(const char* at, std::string_view needle) {
    BlockBits bits;
    const size_t last = needle.size() - 1;
    const __m256i first = _mm256_set1_epi8(needle.front()), lastByte = _mm256_set1_epi8(needle.back());
    for (int half = 0; half < 2; ++half) {
        const char* from = at + 32 * half;
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        __m256i hits = _mm256_cmpeq_epi8(bytes, first);
        if (last > 0)
            hits = _mm256_and_si256(
                hits, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + last)), lastByte));
        bits.ends |=
            uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())))}
            << (32 * half);
        bits.hits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hits))} << (32 * half);
    }
    if (bits.hits == 0) return bits;
    bits.hits = wholeHits(bits.hits, at, needle);
    for (int half = 0; half < 2; ++half) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * half));
        const __m256i digit = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
        const __m256i letter = _mm256_sub_epi8(bytes, _mm256_set1_epi8('a'));
        const __m256i word = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit),
                                             _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(25)), letter));
        bits.wordBytes |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(word, bytes)))}
                          << (32 * half);
    }
    return bits;
}
#else
BlockBits narrowBits(const char* at, std::string_view needle) {
    BlockBits bits;
    for (size_t i = 0; i < blockBytes; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        if (isWordByte(at[i])) bits.wordBytes |= bit;
        if (at[i] == 0) bits.ends |= bit;
        if (std::memcmp(at + i, needle.data(), needle.size()) == 0) bits.hits |= bit;
    }
    return bits;
}
#endif

// The blocks from bytes[i] up to the first with a first place wanted, each counted into `state`.
// A carry from the start of each name runs through its places without a hit and stops at its
// first hit (or its end): what it sets among the hits are the first ones. A name that runs past a
// block has its carry go out at the top and come in again at the next block's first place.
template <BlockBits (*bitsAt)(const char*, std::string_view)>
FirstPlaces::Block nextWantedIn(std::string_view bytes, size_t i, size_t starts, bool insideWords,
                                std::string_view needle, std::vector<char>& padded, FirstPlaces::State& kept) {
    // Held here, where the bytes read cannot be taken to change it.
    FirstPlaces::State state = kept;
    const size_t blockReach = padded.size();
    for (;;) {
        const size_t valid = std::min(blockBytes, starts - i);
        const char* at = bytes.data() + i;
        if (i + blockReach > bytes.size()) {
            // No needle holds a 0 byte, so the padding holds no hit.
            std::fill(padded.begin(), padded.end(), '\0');
            std::memcpy(padded.data(), at, std::min(padded.size(), bytes.size() - i));
            at = padded.data();
        }
        const BlockBits bits = bitsAt(at, needle);
        const uint64_t validBits = valid == blockBytes ? ~uint64_t{0} : (uint64_t{1} << valid) - 1;
        const uint64_t hits = bits.hits & validBits, ends = bits.ends & validBits;
        const uint64_t nameStarts = ((ends << 1) | uint64_t{state.startsName}) & validBits;
        uint64_t sum = 0;
        const bool carriedOnce = __builtin_add_overflow(~(hits | ends), nameStarts, &sum);
        const bool carriedTwice = __builtin_add_overflow(sum, uint64_t{state.openName}, &sum);
        const uint64_t places = sum & hits;
        const uint64_t afterWordByte = (bits.wordBytes << 1) | uint64_t{state.wordByteBefore};
        FirstPlaces::Block block{insideWords ? places : places & ~afterWordByte, ends, state.id, state.fed, i + valid};
        state.holders += static_cast<size_t>(std::popcount(places));
        state.id += std::popcount(ends);
        state.fed += valid;
        state.openName = carriedOnce || carriedTwice;
        state.startsName = (ends >> (valid - 1) & 1) != 0;
        state.wordByteBefore = isWordByte(at[valid - 1]);
        if (block.wanted != 0 || block.end >= starts) {
            kept = state;
            return block;
        }
        i = block.end;
    }
}

#if defined(__x86_64__)
// 32 bytes a step, and the counts in one instruction each.
__attribute__((target("avx2,popcnt"), flatten)) FirstPlaces::Block nextWantedWide(std::string_view bytes, size_t i,
                                                                                  size_t starts, bool insideWords,
                                                                                  std::string_view needle,
                                                                                  std::vector<char>& padded,
                                                                                  FirstPlaces::State& state) {
    return nextWantedIn<wideBits>(bytes, i, starts, insideWords, needle, padded, state);
}

const bool wide = Processor::hasAvx2() && Processor::hasPopcnt();
#endif

}  // namespace

FirstPlaces::FirstPlaces(std::string_view needle, int32_t firstId)
    : needle_(needle), padded_(blockBytes + needle.size() - 1) {
    state_.id = firstId;
}

FirstPlaces::Block FirstPlaces::nextWanted(std::string_view bytes, size_t i, size_t starts, bool insideWords) {
#if defined(__x86_64__)
    if (wide) return nextWantedWide(bytes, i, starts, insideWords, needle_, padded_, state_);
#endif
    return nextWantedIn<narrowBits>(bytes, i, starts, insideWords, needle_, padded_, state_);
}

}  // namespace zarvo
