#include "plansearch/WordHits.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "index/FileIndex.h"
#include "platform/Processor.h"
#include "search/ByteSearch.h"

namespace zarvo::WordHits {

namespace {

constexpr size_t blockBytes = 128 * 1024;
// A step of the sieve costs about what three words' searches cost, so fewer words than this are
// searched for one by one.
constexpr size_t sieveFrom = 4;
constexpr size_t sharedPrefix = 4;

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

bool usable(std::string_view word) { return !word.empty() && word.find('\0') == std::string_view::npos; }

size_t commonPrefix(std::string_view a, std::string_view b) {
    const size_t most = std::min(a.size(), b.size());
    size_t n = 0;
    while (n < most && a[n] == b[n]) ++n;
    return n;
}

// Whether two words are searched for by one prefix: they share sharedPrefix bytes, or one of them
// is shorter than that and begins the other.
bool merges(std::string_view prefix, std::string_view word) {
    const size_t shared = commonPrefix(prefix, word);
    return shared >= std::min({sharedPrefix, prefix.size(), word.size()});
}

constexpr size_t endsHere = 256;

struct Needle {
    std::string bytes;
    // Indices into the probe list by the byte that follows the prefix in their word (endsHere for
    // the word that is the prefix itself), so that a hit is compared only with words it can be.
    std::vector<std::vector<size_t>> following = std::vector<std::vector<size_t>>(endsHere + 1);
    size_t resume = 0;  // where the next search starts
    size_t open = 0;  // probes still counting
};

// Sorted words fall into runs that share a prefix; each run is searched by that prefix.
template <class Visit>
void forEachRun(const std::vector<std::string_view>& sorted, Visit&& visit) {
    size_t start = 0;
    std::string_view prefix;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > start && merges(prefix, sorted[i])) {
            prefix = prefix.substr(0, commonPrefix(prefix, sorted[i]));
            continue;
        }
        if (i > start) visit(prefix, start, i);
        start = i;
        prefix = sorted[i];
    }
    if (start < sorted.size()) visit(prefix, start, sorted.size());
}

// All needles at once: each step of 32 bytes looks the first three bytes of every start up in
// tables of nibbles, which tell for each of 8 buckets whether one of the bucket's needles may begin
// there (needles are dealt to the buckets in turn). Only starts that begin a word and that some
// bucket keeps are compared with that bucket's needles, so a step costs the same for one needle or
// twenty, where one search per needle read the block once for each.
class Sieve {
public:
    struct Start {
        size_t at = 0;
        uint8_t buckets = 0;
    };

    void prepare(const std::vector<Needle>& needles, const std::vector<size_t>& open) {
        low_ = {};
        high_ = {};
        for (auto& members : members_) members.clear();
        for (size_t k = 0; k < open.size(); ++k) {
            const std::string& bytes = needles[open[k]].bytes;
            const auto bucket = static_cast<uint8_t>(1u << (k % bucketCount));
            members_[k % bucketCount].push_back(open[k]);
            for (size_t j = 0; j < sievedBytes; ++j) {
                for (size_t nibble = 0; nibble < 16; ++nibble) {
                    // Past a short needle's end any byte may follow.
                    const auto c = static_cast<uint8_t>(j < bytes.size() ? bytes[j] : 0);
                    const bool any = j >= bytes.size();
                    for (size_t lane = 0; lane < 32; lane += 16) {
                        if (any || (c & 15) == nibble) low_[j][lane + nibble] |= bucket;
                        if (any || (c >> 4) == nibble) high_[j][lane + nibble] |= bucket;
                    }
                }
            }
        }
    }

    // The starts in [from, to) of a buffer of `size` bytes that may begin a needle, in order.
    void sift(const char* buffer, size_t size, size_t from, size_t to, std::vector<Start>& starts) const {
        starts.clear();
        size_t i = from;
        // The first byte has no byte before it, and the last ones too few after them for a step:
        // they go to the comparisons unsifted.
        if (i == 0 && i < to) starts.push_back({i++, allBuckets});
#if defined(__x86_64__)
        sift32(buffer, size, to, i, starts);
#endif
        for (; i < to; ++i) starts.push_back({i, allBuckets});
    }

    const std::vector<size_t>& members(size_t bucket) const { return members_[bucket]; }

    static constexpr size_t bucketCount = 8;

private:
    static constexpr size_t sievedBytes = 3;
    static constexpr uint8_t allBuckets = 0xFF;

#if defined(__x86_64__)
    __attribute__((target("avx2"))) void sift32(const char* buffer, size_t size, size_t to, size_t& i,
                                                std::vector<Start>& starts) const {
        const __m256i nibble = _mm256_set1_epi8(0x0f);
        const __m256i a = _mm256_set1_epi8('a');
        const __m256i lastLetter = _mm256_set1_epi8('z' - 'a');
        __m256i low[sievedBytes], high[sievedBytes];
        for (size_t j = 0; j < sievedBytes; ++j) {
            low[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low_[j].data()));
            high[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high_[j].data()));
        }
        alignas(32) uint8_t kept[32];
        for (; i < to && i + 32 + sievedBytes - 1 <= size; i += 32) {
            const __m256i before =
                _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(buffer + i - 1)), a);
            const __m256i afterLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(before, lastLetter), before);
            __m256i buckets = _mm256_set1_epi8(-1);
            for (size_t j = 0; j < sievedBytes; ++j) {
                const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buffer + i + j));
                const __m256i lows = _mm256_shuffle_epi8(low[j], _mm256_and_si256(bytes, nibble));
                const __m256i highs =
                    _mm256_shuffle_epi8(high[j], _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
                buckets = _mm256_and_si256(buckets, _mm256_and_si256(lows, highs));
            }
            const __m256i none = _mm256_or_si256(_mm256_cmpeq_epi8(buckets, _mm256_setzero_si256()), afterLetter);
            auto mask = ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
            if (to - i < 32) mask &= (uint32_t{1} << (to - i)) - 1;
            if (mask == 0) continue;
            _mm256_store_si256(reinterpret_cast<__m256i*>(kept), buckets);
            for (; mask != 0; mask &= mask - 1) {
                const auto bit = static_cast<size_t>(__builtin_ctz(mask));
                starts.push_back({i + bit, kept[bit]});
            }
        }
    }
#endif

    std::array<std::array<uint8_t, 32>, sievedBytes> low_{};
    std::array<std::array<uint8_t, 32>, sievedBytes> high_{};
    std::array<std::vector<size_t>, bucketCount> members_;
};

const bool sieves = Processor::hasAvx2();

}  // namespace

std::vector<std::string> needles(std::vector<std::string> words) {
    std::erase_if(words, [](const std::string& word) { return !usable(word); });
    std::sort(words.begin(), words.end());
    const std::vector<std::string_view> sorted(words.begin(), words.end());
    std::vector<std::string> result;
    forEachRun(sorted, [&](std::string_view prefix, size_t, size_t) { result.emplace_back(prefix); });
    return result;
}

std::vector<int> count(const FileIndex& index, const std::vector<Probe>& probes, const std::vector<int>& poolStops) {
    std::vector<int> counts(probes.size(), 0);
    const auto poolOf = [&](size_t p) {
        const int pool = probes[p].pool;
        return pool >= 0 && static_cast<size_t>(pool) < poolStops.size() ? pool : -1;
    };
    std::vector<size_t> order;
    for (size_t i = 0; i < probes.size(); ++i) {
        const int pool = poolOf(i);
        if (usable(probes[i].word) && probes[i].stop > 0 && (pool < 0 || poolStops[static_cast<size_t>(pool)] > 0)) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return probes[a].word < probes[b].word; });
    std::vector<std::string_view> sorted;
    for (const size_t i : order) sorted.push_back(probes[i].word);

    std::vector<Needle> needles;
    std::vector<size_t> needleOf(probes.size());
    forEachRun(sorted, [&](std::string_view prefix, size_t from, size_t to) {
        Needle needle;
        needle.bytes = prefix;
        needle.open = to - from;
        for (size_t k = from; k < to; ++k) {
            const std::string& word = probes[order[k]].word;
            const size_t next =
                word.size() > prefix.size() ? static_cast<unsigned char>(word[prefix.size()]) : endsHere;
            needle.following[next].push_back(order[k]);
            needleOf[order[k]] = needles.size();
        }
        needles.push_back(std::move(needle));
    });
    std::vector<size_t> open(needles.size());
    for (size_t n = 0; n < open.size(); ++n) open[n] = n;

    std::vector<bool> done(probes.size(), true);
    std::vector<std::vector<size_t>> members(poolStops.size());
    for (const size_t p : order) {
        done[p] = false;
        if (const int pool = poolOf(p); pool >= 0) members[static_cast<size_t>(pool)].push_back(p);
    }
    std::vector<int> pooled(poolStops.size(), 0);
    const auto finish = [&](size_t p) {
        if (done[p]) return;
        done[p] = true;
        --needles[needleOf[p]].open;
    };
    const auto counted = [&](size_t p) {
        if (++counts[p] == probes[p].stop) finish(p);
        const int pool = poolOf(p);
        if (pool < 0) return;
        const auto at = static_cast<size_t>(pool);
        if (++pooled[at] == poolStops[at]) {
            for (const size_t q : members[at]) finish(q);
        }
    };

    const std::string_view buffer(index.lower);
    const size_t size = buffer.size();
    // Each hit is looked at once: every probe of the needle that it completes counts it.
    const auto take = [&](Needle& needle, size_t at) {
        if (at > 0 && isLetter(buffer[at - 1])) return;
        bool live = false, looked = false;
        const size_t known = needle.bytes.size();  // the bytes the search matched already
        const auto visit = [&](const std::vector<size_t>& candidates) {
            for (const size_t p : candidates) {
                const Probe& probe = probes[p];
                if (done[p]) continue;
                const size_t end = at + probe.word.size();
                if (end > size || buffer.compare(at + known, probe.word.size() - known,
                                                 std::string_view(probe.word).substr(known)) != 0) {
                    continue;
                }
                if (probe.wholeWord && end < size && isLetter(buffer[end])) continue;
                if (!looked) {
                    looked = true;
                    const uint8_t flags = index.flags[static_cast<size_t>(index.indexForLowerOffset(at))];
                    live = (flags & (EntryFlag::deleted | EntryFlag::noisy)) == 0;
                }
                if (!live) return false;
                counted(p);
            }
            return true;
        };
        if (!visit(needle.following[endsHere])) return;
        if (at + known < size) visit(needle.following[static_cast<unsigned char>(buffer[at + known])]);
    };

    Sieve sieve;
    std::vector<Sieve::Start> starts;
    size_t sieved = 0;  // how many needles the sieve was prepared for
    for (size_t block = 0; block < size && !open.empty(); block += blockBytes) {
        const size_t blockEnd = std::min(block + blockBytes, size);
        if (sieves && open.size() >= sieveFrom) {
            if (sieved != open.size()) {
                sieve.prepare(needles, open);
                sieved = open.size();
            }
            sieve.sift(buffer.data(), size, block, blockEnd, starts);
            for (const Sieve::Start& start : starts) {
                for (size_t b = 0; b < Sieve::bucketCount; ++b) {
                    if (!((start.buckets >> b) & 1)) continue;
                    for (const size_t n : sieve.members(b)) {
                        Needle& needle = needles[n];
                        if (needle.open > 0 && buffer.compare(start.at, needle.bytes.size(), needle.bytes) == 0) {
                            take(needle, start.at);
                        }
                    }
                }
            }
            std::erase_if(open, [&](size_t n) { return needles[n].open == 0; });
            continue;
        }
        for (const size_t n : open) {
            Needle& needle = needles[n];
            // A hit may start in this block and end in the next.
            const size_t searchEnd = std::min(blockEnd + needle.bytes.size() - 1, size);
            size_t from = std::max(needle.resume, block);
            while (from < blockEnd && needle.open > 0) {
                const char* hit = ByteSearch::find(buffer.data() + from, searchEnd - from, needle.bytes);
                const size_t at = hit ? static_cast<size_t>(hit - buffer.data()) : blockEnd;
                if (at >= blockEnd) break;
                take(needle, at);
                from = at + 1;
            }
            needle.resume = std::max(from, blockEnd);
        }
        std::erase_if(open, [&](size_t n) { return needles[n].open == 0; });
    }
    return counts;
}

}  // namespace zarvo::WordHits
