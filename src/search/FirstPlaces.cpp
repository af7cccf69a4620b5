#include "search/FirstPlaces.h"

#include <algorithm>
#include <cstring>

#include "platform/Processor.h"

#if defined(__x86_64__)
#include <emmintrin.h>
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
// The needle's first and last bytes tell the places that may start it; only those compare the rest.
[[gnu::always_inline]] inline BlockBits bitsAt(const char* at, std::string_view needle) {
    BlockBits bits;
    const size_t last = needle.size() - 1;
    const __m128i first = _mm_set1_epi8(needle.front()), lastByte = _mm_set1_epi8(needle.back());
    for (int lane = 0; lane < 4; ++lane) {
        const char* from = at + 16 * lane;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i ends = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
        const __m128i hits = _mm_and_si128(
            _mm_cmpeq_epi8(bytes, first),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + last)), lastByte));
        bits.ends |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(ends))} << (16 * lane);
        bits.hits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hits))} << (16 * lane);
    }
    if (bits.hits == 0) return bits;
    if (needle.size() > 2) {
        for (uint64_t maybe = bits.hits; maybe != 0; maybe &= maybe - 1) {
            const int bit = std::countr_zero(maybe);
            if (std::memcmp(at + bit + 1, needle.data() + 1, needle.size() - 2) != 0) bits.hits &= ~(uint64_t{1} << bit);
        }
    }
    const __m128i nine = _mm_set1_epi8(9), twentyFive = _mm_set1_epi8(25);
    const __m128i digit0 = _mm_set1_epi8('0'), letterA = _mm_set1_epi8('a');
    for (int lane = 0; lane < 4; ++lane) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * lane));
        const __m128i digit = _mm_sub_epi8(bytes, digit0), letter = _mm_sub_epi8(bytes, letterA);
        const __m128i word = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit),
                                          _mm_cmpeq_epi8(_mm_min_epu8(letter, twentyFive), letter));
        // A byte past ASCII has its top bit set, which is what the mask gathers.
        bits.wordBytes |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(word, bytes)))}
                          << (16 * lane);
    }
    return bits;
}
#else
[[gnu::always_inline]] inline BlockBits bitsAt(const char* at, std::string_view needle) {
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
[[gnu::always_inline]] inline FirstPlaces::Block nextWantedIn(std::string_view bytes, size_t i, size_t starts,
                                                              bool insideWords, std::string_view needle,
                                                              std::vector<char>& padded, FirstPlaces::State& state) {
    for (;;) {
        const size_t valid = std::min(blockBytes, starts - i);
        const char* at = bytes.data() + i;
        if (i + padded.size() > bytes.size()) {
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
        if (block.wanted != 0 || block.end >= starts) return block;
        i = block.end;
    }
}

#if defined(__x86_64__)
// The counts in one instruction each.
__attribute__((target("popcnt"))) FirstPlaces::Block nextWantedCounting(std::string_view bytes, size_t i,
                                                                        size_t starts, bool insideWords,
                                                                        std::string_view needle,
                                                                        std::vector<char>& padded,
                                                                        FirstPlaces::State& state) {
    return nextWantedIn(bytes, i, starts, insideWords, needle, padded, state);
}

const bool countsInOne = Processor::hasPopcnt();
#endif

}  // namespace

FirstPlaces::FirstPlaces(std::string_view needle, int32_t firstId)
    : needle_(needle), padded_(blockBytes + needle.size() - 1) {
    state_.id = firstId;
}

FirstPlaces::Block FirstPlaces::nextWanted(std::string_view bytes, size_t i, size_t starts, bool insideWords) {
#if defined(__x86_64__)
    if (countsInOne) return nextWantedCounting(bytes, i, starts, insideWords, needle_, padded_, state_);
#endif
    return nextWantedIn(bytes, i, starts, insideWords, needle_, padded_, state_);
}

}  // namespace zarvo
