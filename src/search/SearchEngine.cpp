#include "search/SearchEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>

#include "platform/ParallelChunks.h"
#include "platform/RadixSort.h"
#include "search/ByteSearch.h"
#include "search/QueryFilters.h"
#include "search/RankBuckets.h"
#include "search/TieOrder.h"

namespace zarvo::SearchEngine {
namespace {

constexpr size_t hitsPerCancelTest = 16384;
constexpr int64_t idsPerCancelTest = 65536;

// ICU calls a regex's cancel test once per 10,000 steps of one match (about 0.2 ms), so ordinary
// names never reach it. A pattern such as (a+)+$ does on every name with a long run of a's. Past
// the first count of such calls in one run, a long match stops at its first call; past the second,
// the pattern counts as timed out on every entry left, so that it cannot hold a search for long.
constexpr size_t regexCallsAtFullLimit = 200;
constexpr size_t regexCallsBeforeGivingUp = 1000;

// Replaces every regex term, also inside alternatives, by an empty alternative, which never matches.
void dropRegexes(std::vector<SearchQuery::Term>& terms) {
    for (SearchQuery::Term& term : terms) {
        if (term.kind == SearchQuery::Term::Kind::regex) term = SearchQuery::Term::any({});
        else if (term.kind == SearchQuery::Term::Kind::any) dropRegexes(term.terms);
    }
}

// Names are short: memmem spends longer setting up than a plain search takes on one of them.
bool holds(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// What one alternative of an `any` term offers as a needle, as the scan needle does for must terms.
std::optional<std::string> alternativeNeedle(const SearchQuery::Term& term) {
    SearchQuery single("", false);
    single.must.push_back(term);
    return single.scanNeedle();
}

struct AlternativeNeedles {
    const SearchQuery::Term* term;  // the `any` term they come from
    std::vector<std::string> needles;
};

// Needles that hold no other one: a needle that holds another, and no 0 byte (so that its hits lie
// inside one name), finds no entry the other does not. Of equal needles the first is kept.
std::vector<std::string> withoutHoldersOfOthers(const std::vector<std::string>& needles) {
    std::vector<std::string> kept;
    for (size_t j = 0; j < needles.size(); ++j) {
        const std::string& needle = needles[j];
        bool holdsOther = false;
        for (size_t i = 0; i < needles.size() && !holdsOther && needle.find('\0') == std::string::npos; ++i) {
            const std::string& other = needles[i];
            const bool shorterOrEarlier = other.size() < needle.size() || (other.size() == needle.size() && i < j);
            holdsOther = i != j && shorterOrEarlier && needle.find(other) != std::string::npos;
        }
        if (!holdsOther) kept.push_back(needle);
    }
    return kept;
}

// For a query without a scan needle: the needles of the first `any` must term whose every
// alternative has one, less those that find nothing more. Each accepted name then holds one of
// them, so the names that hold none need no test.
std::optional<AlternativeNeedles> alternativeNeedles(const SearchQuery& query) {
    for (const SearchQuery::Term& term : query.must) {
        if (term.kind != SearchQuery::Term::Kind::any || term.terms.empty()) continue;
        std::vector<std::string> needles;
        for (const SearchQuery::Term& alternative : term.terms) {
            auto needle = alternativeNeedle(alternative);
            if (!needle) break;
            needles.push_back(std::move(*needle));
        }
        if (needles.size() == term.terms.size()) return AlternativeNeedles{&term, withoutHoldersOfOthers(needles)};
    }
    return std::nullopt;
}

std::string_view lowerNameAt(const FileIndex& index, const char* lower, int64_t id) {
    const auto at = static_cast<size_t>(id);
    const size_t begin = index.lowerOff[at];
    const size_t end = at + 1 < index.lowerOff.size() ? index.lowerOff[at + 1] : index.lower.size();
    return {lower + begin, end - begin - 1};
}

// Hits come in ascending order and, for a frequent needle, mostly in one of the next few names;
// look there first, then in strides growing from there, and only then search between two strides:
// a hit some way on costs a few steps near the last one, not a search of the whole offset table.
int32_t entryAtOffset(const FileIndex& index, size_t offset, int32_t previous) {
    const auto count = static_cast<int32_t>(index.count());
    int32_t id = previous + 1;
    for (int32_t tries = 0; id < count && tries < 8; ++id, ++tries) {
        if (id + 1 == count || index.lowerOff[static_cast<size_t>(id) + 1] > offset) return id;
    }
    if (id >= count) return count - 1;
    // lowerOff[id] <= offset; find the first entry past it that starts beyond the offset.
    int64_t low = id, stride = 16;
    int64_t high = low + stride;
    while (high < count && index.lowerOff[static_cast<size_t>(high)] <= offset) {
        low = high;
        stride *= 2;
        high = low + stride;
    }
    const auto begin = index.lowerOff.begin();
    const auto past =
        std::upper_bound(begin + low, begin + std::min<int64_t>(high, count), static_cast<uint32_t>(offset));
    return static_cast<int32_t>(past - begin) - 1;
}

// Entries from `begin` up to, not including, `end`.
struct IdRange {
    int32_t begin = 0;
    int32_t end = INT32_MAX;
};

// Calls hit(id, place) with every entry of the range whose lower-case name holds the needle, ascending,
// each once, with the needle's first place in that name; false when `cancelled` answered true (every
// 16,384 hits) or `hit` answered false.
template <typename Cancelled, typename Hit>
bool forEachHolder(const FileIndex& index, std::string_view needle, IdRange range, const Cancelled& cancelled,
                   Hit&& hit) {
    const auto count = static_cast<int32_t>(index.count());
    range.end = std::min(range.end, count);
    if (range.begin >= range.end) return true;
    const std::string_view buffer(index.lower);
    const size_t to = range.end < count ? index.lowerOff[static_cast<size_t>(range.end)] : buffer.size();
    size_t from = index.lowerOff[static_cast<size_t>(range.begin)];
    size_t hits = 0;
    int32_t id = range.begin - 1;
    while (from < to) {
        const char* found = ByteSearch::find(buffer.data() + from, to - from, needle);
        if (!found) break;
        if (++hits % hitsPerCancelTest == 0 && cancelled()) return false;
        const auto offset = static_cast<size_t>(found - buffer.data());
        id = entryAtOffset(index, offset, id);
        if (!hit(id, offset - index.lowerOff[static_cast<size_t>(id)])) return false;
        if (id + 1 >= range.end) break;
        from = index.lowerOff[static_cast<size_t>(id) + 1];
    }
    return true;
}

}  // namespace

bool match(const SearchQuery::Term& term, int64_t id, const FileIndex& index, const char* lower,
           const CancelTest& cancelled) {
    using Kind = SearchQuery::Term::Kind;
    switch (term.kind) {
        case Kind::sub: return holds(lowerNameAt(index, lower, id), term.bytes);
        case Kind::glob: return term.globPattern && term.globPattern->matches(lowerNameAt(index, lower, id));
        case Kind::regex: return term.regex && term.regex->containsBounded(index.name(id), cancelled);
        case Kind::path: return holds(index.lowerPath(id), term.bytes);
        case Kind::any:
            return std::any_of(term.terms.begin(), term.terms.end(), [&](const SearchQuery::Term& member) {
                return match(member, id, index, lower, cancelled);
            });
        case Kind::spellings: {
            const std::string_view name = lowerNameAt(index, lower, id);
            return std::any_of(term.spellings.begin(), term.spellings.end(),
                               [&](const std::string& spelling) { return holds(name, spelling); });
        }
    }
    return false;
}

namespace {

constexpr size_t unknownPlace = SIZE_MAX;

// The scan behind run and runFirstOf: calls consider(id, accept, place) with each entry that may pass
// the filters and their query's must terms, ascending (or in the order of the content hits), with the
// test of whether it does and, when the scan needle found it, the needle's first place in its
// lower-case name (else unknownPlace), until consider() answers false. False when `cancelled`
// answered true. Only the entries of `range` are looked at.
template <typename Consider>
bool considerEach(QueryFilters& filters, const FileIndex& index, const std::optional<std::vector<int32_t>>& contentHits,
                  const CancelTest& cancelled, Consider&& consider, IdRange range = {}) {
    const char* lower = index.lower.data();
    const auto isCancelled = [&] { return cancelled && cancelled(); };

    // Counted across the scans of one search's filters, which may look at the index range by range.
    size_t& regexCalls = filters.regexCalls;
    bool regexesDropped = false;
    // A regex that gave up because the search was cancelled has not answered: the run answers none.
    // Content hits are never cancelled, so their regexes give up only on time.
    bool cancelSeen = false;
    const CancelTest regexCancelled = [&] {
        if (++regexCalls > regexCallsAtFullLimit) return true;
        if (contentHits || !isCancelled()) return false;
        cancelSeen = true;
        return true;
    };

    const std::optional<std::string> needle = filters.query.scanNeedle();
    // The needle scan has already found the term that gave the needle, when it is a plain one.
    const SearchQuery::Term* foundByNeedle = nullptr;
    const std::optional<AlternativeNeedles> alternatives =
        needle || contentHits ? std::nullopt : alternativeNeedles(filters.query);
    // A hit of a needle with a 0 byte may run across two names, so it proves nothing.
    const auto provesTerm = [](std::string_view bytes) { return bytes.find('\0') == std::string_view::npos; };
    if (needle && !contentHits && provesTerm(*needle)) {
        for (const SearchQuery::Term& term : filters.query.must) {
            if (term.kind == SearchQuery::Term::Kind::sub && term.bytes == *needle) {
                foundByNeedle = &term;
                break;
            }
        }
    } else if (alternatives) {
        // A plain word's needle is the word itself: every entry holding one matches the term.
        const std::vector<SearchQuery::Term>& words = alternatives->term->terms;
        const bool plain = std::all_of(words.begin(), words.end(), [&](const SearchQuery::Term& word) {
            return word.kind == SearchQuery::Term::Kind::sub && provesTerm(word.bytes);
        });
        if (plain) foundByNeedle = alternatives->term;
    }
    const auto accept = [&](int32_t id) {
        if (!regexesDropped && regexCalls > regexCallsBeforeGivingUp) {
            // Terms are replaced in place, so foundByNeedle still points at its term.
            dropRegexes(filters.query.must);
            dropRegexes(filters.query.mustNot);
            regexesDropped = true;
        }
        if (!filters.pass(id, index, lower, regexCancelled)) return false;
        for (const SearchQuery::Term& term : filters.query.must) {
            if (&term != foundByNeedle && !match(term, id, index, lower, regexCancelled)) return false;
        }
        return true;
    };
    bool stopped = false;  // consider() answered false
    const auto offer = [&](int64_t id, size_t place) {
        if (!consider(static_cast<int32_t>(id), accept, place)) stopped = true;
    };

    const auto count = static_cast<int64_t>(index.count());
    const int64_t first = std::max<int64_t>(range.begin, 0);
    const int64_t end = std::min<int64_t>(range.end, count);
    if (contentHits) {
        for (const int32_t id : *contentHits) {
            if (id >= 0 && id < count) offer(id, unknownPlace);
            if (stopped) break;
        }
        return true;
    }

    if (needle) {
        const bool finished = forEachHolder(index, *needle, range, isCancelled, [&](int32_t id, size_t place) {
            offer(id, place);
            return !cancelSeen && !stopped;
        });
        return finished || stopped;
    }

    // The entries worth testing, as bits by id: those holding an alternative's needle, else, for a
    // scope whose folders hold few entries, those below it.
    std::optional<std::vector<uint64_t>> candidates;
    if (alternatives) {
        // The needle passes do not poll; each is one pass over the buffer.
        std::vector<uint64_t>& holders = candidates.emplace((index.count() + 63) / 64);
        for (const std::string& alternative : alternatives->needles) {
            forEachHolder(
                index, alternative, range, [] { return false; },
                [&](int32_t id, size_t) {
                    holders[static_cast<size_t>(id) / 64] |= uint64_t{1} << (id % 64);
                    return true;
                });
        }
    } else {
        candidates = filters.entriesInScope(index, index.count() / 4);
    }
    if (candidates) {
        const std::vector<uint64_t>& holders = *candidates;
        // Only the candidates are tested, but the cancel test runs as in a scan of every id: once for
        // each multiple of 65,536 in the range, before the ids from there on.
        int64_t nextPoll = (std::max<int64_t>(first, 1) + idsPerCancelTest - 1) / idsPerCancelTest * idsPerCancelTest;
        const auto pollsUpTo = [&](int64_t id) {
            for (; nextPoll <= id; nextPoll += idsPerCancelTest) {
                if (isCancelled()) return false;
            }
            return true;
        };
        for (auto word = static_cast<size_t>(first) / 64; word < holders.size(); ++word) {
            for (uint64_t bits = holders[word]; bits != 0; bits &= bits - 1) {
                const auto id = static_cast<int32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
                if (id < first) continue;
                if (id >= end) return pollsUpTo(end - 1);
                if (!pollsUpTo(id)) return false;
                offer(id, unknownPlace);
                if (cancelSeen) return false;
                if (stopped) return true;
            }
        }
        return pollsUpTo(end - 1);
    }

    for (int64_t id = std::max<int64_t>(first, 1); id < end; ++id) {
        if (id % idsPerCancelTest == 0 && isCancelled()) return false;
        offer(id, unknownPlace);
        if (cancelSeen) return false;
        if (stopped) break;
    }
    return true;
}

}  // namespace

namespace {

// Below this many bytes of names one thread scans them sooner than several can start.
constexpr size_t piecesFromBytes = size_t{4} << 20;
constexpr size_t bytesPerPiece = size_t{1} << 20;

bool holdsRegex(const std::vector<SearchQuery::Term>& terms) {
    return std::any_of(terms.begin(), terms.end(), [](const SearchQuery::Term& term) {
        return term.kind == SearchQuery::Term::Kind::regex || holdsRegex(term.terms);
    });
}

// The entries of the range that the index holds.
IdRange clamped(IdRange range, const FileIndex& index) {
    const auto count = static_cast<int32_t>(index.count());
    range.end = std::min(range.end, count);
    range.begin = std::clamp(range.begin, 0, range.end);
    return range;
}

// Where the lower-case names of the range's entries begin and end in index.lower.
std::pair<size_t, size_t> lowerBytesOf(IdRange range, const FileIndex& index) {
    range = clamped(range, index);
    const auto offset = [&](int32_t id) {
        return static_cast<size_t>(id) < index.count() ? size_t{index.lowerOff[static_cast<size_t>(id)]}
                                                       : index.lower.size();
    };
    return {offset(range.begin), offset(range.end)};
}

// Whether a scan of the range can be split into pieces that run side by side: a needle scan
// with no regular expression (whose time limits count calls across the scan), no scope (whose memo
// of folders would be built once per piece) and no 0 byte in the needle (whose hits may span two
// names, and so two pieces).
bool scansInPieces(const QueryFilters& filters, const FileIndex& index, IdRange range = {}) {
    const auto [from, to] = lowerBytesOf(range, index);
    if (to - from < piecesFromBytes || !filters.scope.empty()) return false;
    const std::optional<std::string> needle = filters.query.scanNeedle();
    if (!needle || needle->find('\0') != std::string::npos) return false;
    return !holdsRegex(filters.query.must) && !holdsRegex(filters.query.mustNot);
}

// Calls scanPiece(piece, filters, cancelled, range) for pieces of the range of about equal bytes of
// names, side by side, each with filters of its own; false when `cancelled` answered true. Only the
// caller's thread asks `cancelled`, at the counts of its own pieces; the other pieces stop at their
// next count once it has answered true.
template <typename ScanPiece>
bool eachPiece(const QueryFilters& filters, const FileIndex& index, const CancelTest& cancelled, size_t pieceCount,
               const ScanPiece& scanPiece, IdRange range = {}) {
    range = clamped(range, index);
    const auto [from, to] = lowerBytesOf(range, index);
    std::vector<IdRange> pieces;
    for (size_t i = 0; i < pieceCount; ++i) {
        const size_t offset = from + (to - from) / pieceCount * i;
        const int32_t begin =
            pieces.empty() ? range.begin
                           : std::min(range.end, std::max(pieces.back().begin + 1, index.indexForLowerOffset(offset)));
        if (!pieces.empty()) pieces.back().end = begin;
        pieces.push_back({begin, range.end});
    }
    std::atomic<bool> stop{false};
    const CancelTest stopped = [&] { return stop.load(std::memory_order_relaxed); };
    const CancelTest askCaller = [&] {
        if (!stop && cancelled && cancelled()) stop = true;
        return stop.load();
    };
    ParallelChunks::run(pieces.size(), [&](size_t piece, bool onCaller) {
        QueryFilters own = filters;
        scanPiece(piece, own, onCaller ? askCaller : stopped, pieces[piece]);
    });
    return !stop;
}

size_t pieceCountOf(const FileIndex& index, IdRange range = {}) {
    const auto [from, to] = lowerBytesOf(range, index);
    return std::min(2 * ParallelChunks::threads(), std::max<size_t>((to - from) / bytesPerPiece, 1));
}

// The same ids as one scan of the range, from pieces scanned side by side; each piece stops at
// `enough` ids of its own.
std::optional<std::vector<int32_t>> runInPieces(const QueryFilters& filters, const FileIndex& index,
                                                const CancelTest& cancelled, size_t enough, IdRange range) {
    const size_t pieceCount = pieceCountOf(index, range);
    std::vector<std::vector<int32_t>> found(pieceCount);
    const bool finished =
        eachPiece(filters, index, cancelled, pieceCount,
                  [&](size_t piece, QueryFilters& own, const CancelTest& pieceCancelled, IdRange pieceRange) {
                      // Filled here and moved into place at the end: the pieces' vectors share cache
                      // lines, and growing them in place would have every thread write to its
                      // neighbours' lines.
                      std::vector<int32_t> ids;
                      considerEach(
                          own, index, std::nullopt, pieceCancelled,
                          [&](int32_t id, const auto& accept, size_t) {
                              if (accept(id)) ids.push_back(id);
                              return ids.size() < enough;
                          },
                          pieceRange);
                      found[piece] = std::move(ids);
                  },
                  range);
    if (!finished) return std::nullopt;
    size_t total = 0;
    for (const auto& ids : found) total += ids.size();
    std::vector<int32_t> ids;
    ids.reserve(std::min(total, enough));
    for (const auto& part : found) {
        ids.insert(ids.end(), part.begin(),
                   part.begin() + static_cast<ptrdiff_t>(std::min(part.size(), enough - ids.size())));
    }
    return ids;
}

// The ids that the filters accept among the entries of the range, ascending.
std::optional<std::vector<int32_t>> scanRange(QueryFilters& filters, const FileIndex& index, const CancelTest& cancelled,
                                              size_t enough, IdRange range) {
    if (scansInPieces(filters, index, range)) return runInPieces(filters, index, cancelled, enough, range);
    std::vector<int32_t> taken;
    const bool finished = considerEach(
        filters, index, std::nullopt, cancelled,
        [&](int32_t id, const auto& accept, size_t) {
            if (!accept(id)) return true;
            taken.push_back(id);
            return taken.size() < enough;
        },
        range);
    if (!finished) return std::nullopt;
    return taken;
}

// Few enough for the costliest tests the query language allows to take about a stretch.
constexpr int32_t firstStretchEntries = 256;
// Scans started again, because the index changed under them, before one holds the lock throughout.
constexpr int startsBeforeHolding = 3;

// Whether filters made before a writer held the index still judge every entry as they did then:
// an entry's time changes in place, and a scope folder removed and made again is another entry.
bool survivesEdits(const QueryFilters& filters, const SearchQuery& query, const FileIndex& index) {
    if (query.minMtime || query.maxMtime) return false;
    const QueryFilters now(query, index);
    return now.impossible == filters.impossible && now.scope == filters.scope;
}

// The tests of every entry that the terms make, or none when one builds a path or runs a pattern.
std::optional<size_t> cheapTests(const std::vector<SearchQuery::Term>& terms) {
    size_t tests = 0;
    for (const SearchQuery::Term& term : terms) {
        using Kind = SearchQuery::Term::Kind;
        if (term.kind == Kind::path || term.kind == Kind::regex) return std::nullopt;
        const std::optional<size_t> inside = cheapTests(term.terms);
        if (!inside) return std::nullopt;
        tests += 1 + *inside + term.spellings.size();
    }
    return tests;
}

}  // namespace

bool scansQuickly(const SearchQuery& query) {
    constexpr size_t fewTests = 8;
    const std::optional<size_t> must = cheapTests(query.must), mustNot = cheapTests(query.mustNot);
    return query.scanNeedle() && query.scopeWords.empty() && must && mustNot &&
           *must + *mustNot + query.exts.size() <= fewTests;
}

bool runInStretches(const SearchQuery& query, const GuardedIndex& index, const CancelTest& cancelled, size_t enough,
                    const Finish& finish) {
    using Clock = std::chrono::steady_clock;
    std::optional<QueryFilters> filters;
    std::vector<int32_t> ids;
    int32_t next = 0;  // the first entry not scanned yet
    int32_t stretchEntries = firstStretchEntries;
    int starts = 0;
    bool finished = false;
    index.readInStretches([&](const FileIndex& live, GuardedIndex::Since since) {
        if (filters && (since.replaced || (since.edited && !survivesEdits(*filters, query, live)))) filters.reset();
        if (!filters) {
            filters.emplace(query, live);
            ids.clear();
            next = 0;
            ++starts;
        } else if (since.edited) {
            // Entries added meanwhile lie past `next`; those removed are dropped here.
            std::erase_if(ids, [&](int32_t id) { return live.isDeleted(id); });
        }
        const auto count = static_cast<int32_t>(live.count());
        if (filters->impossible || count < 2 || enough == 0) {
            finish(live, {});
            return finished = true;
        }
        const bool holding = starts > startsBeforeHolding;
        const IdRange range{next, holding || count - next <= stretchEntries ? count : next + stretchEntries};
        const Clock::time_point began = Clock::now();
        auto found = scanRange(*filters, live, cancelled, enough - ids.size(), range);
        if (!found) return true;
        ids.insert(ids.end(), found->begin(), found->end());
        next = range.end;
        if (next >= count || ids.size() >= enough) {
            finish(live, std::move(ids));
            return finished = true;
        }
        // The next stretch as long as this one would have had to be, within a factor of what it was.
        const double took = std::chrono::duration<double>(Clock::now() - began).count();
        const double wanted = std::chrono::duration<double>(stretchLength).count() / std::max(took, 1e-6) *
                              (range.end - range.begin);
        stretchEntries = static_cast<int32_t>(
            std::clamp(wanted, stretchEntries / 4.0, std::min(stretchEntries * 16.0, double{INT32_MAX / 2})));
        stretchEntries = std::max(stretchEntries, firstStretchEntries);
        return cancelled && cancelled();
    });
    return finished;
}

std::optional<std::vector<int32_t>> run(const SearchQuery& query, const FileIndex& index,
                                        const std::optional<std::vector<int32_t>>& contentHits,
                                        const CancelTest& cancelled, size_t enough) {
    QueryFilters filters(query, index);
    std::vector<int32_t> taken;
    if (filters.impossible || index.count() < 2 || enough == 0) return taken;
    if (!contentHits) return scanRange(filters, index, cancelled, enough, {});
    const bool finished =
        considerEach(filters, index, contentHits, cancelled, [&](int32_t id, const auto& accept, size_t) {
            if (!accept(id)) return true;
            taken.push_back(id);
            return taken.size() < enough;
        });
    if (!finished) return std::nullopt;
    return taken;
}

std::optional<std::pair<size_t, std::vector<int32_t>>> runFirstOf(const std::vector<SearchQuery>& queries,
                                                                  const FileIndex& index, const CancelTest& cancelled) {
    using Answer = std::pair<size_t, std::vector<int32_t>>;
    if (queries.empty()) return Answer{0, {}};
    const size_t loosest = queries.size() - 1;
    QueryFilters filters(queries.back(), index);
    if (filters.impossible || index.count() < 2) return Answer{loosest, {}};
    std::vector<QueryFilters> tighter;
    tighter.reserve(loosest);
    for (size_t i = 0; i < loosest; ++i) tighter.emplace_back(queries[i], index);
    const char* lower = index.lower.data();
    const auto accepts = [&](size_t i, int32_t id) {
        const QueryFilters& level = tighter[i];
        if (!level.pass(id, index, lower)) return false;
        return std::all_of(level.query.must.begin(), level.query.must.end(),
                           [&](const SearchQuery::Term& term) { return match(term, id, index, lower); });
    };
    // The tightest query with an entry so far, and its entries: an entry that a tighter one accepts
    // starts the list again, since no entry before it did. The tightest are asked first, so that
    // once the first query has an entry each entry costs what that query's own scan would.
    Answer answer{loosest, {}};
    const bool finished =
        considerEach(filters, index, std::nullopt, cancelled, [&](int32_t id, const auto& acceptedByLast, size_t) {
            for (size_t i = 0; i <= answer.first; ++i) {
                if (!(i == loosest ? acceptedByLast(id) : accepts(i, id))) continue;
                if (i < answer.first) {
                    answer.first = i;
                    answer.second.clear();
                }
                answer.second.push_back(id);
                break;
            }
            return true;
        });
    if (!finished) return std::nullopt;
    return answer;
}

namespace {

// The first place of `part` in the name, or npos. Every key of a large listing asks this of a short
// name: the loop costs less there than a call into the C library, and most places fail at their
// first byte.
size_t firstPlace(std::string_view name, std::string_view part) {
    if (part.empty()) return 0;
    for (size_t at = 0; at + part.size() <= name.size(); ++at) {
        if (name[at] == part[0] &&
            (part.size() == 1 || std::memcmp(name.data() + at + 1, part.data() + 1, part.size() - 1) == 0))
            return at;
    }
    return std::string_view::npos;
}

// 0: the name or its stem (before its last dot, unless that is its first byte) is the word; 1: the
// name starts with it; 2: where it first occurs it starts a word inside the name (after a blank, a
// dash, a dot...); 3: it is not there, or first inside a word. `place`: its first place in the name.
uint64_t classAt(std::string_view name, std::string_view spelling, size_t place) {
    if (place == std::string_view::npos) return 3;
    if (place == 0) {
        const size_t length = spelling.size();
        const bool stemIsWord =
            length > 0 && length < name.size() && name[length] == '.' && name.find('.', length + 1) == name.npos;
        return length == name.size() || stemIsWord ? 0 : 1;
    }
    const auto before = static_cast<unsigned char>(name[place - 1]);
    const bool wordByte = before >= 0x80 || (before >= '0' && before <= '9') || (before >= 'a' && before <= 'z');
    return wordByte ? 3 : 2;
}

// The best class of any of the spellings; 1 for a query without a word.
uint64_t matchClass(std::string_view name, const std::optional<std::vector<std::string>>& spellings) {
    if (!spellings) return 1;
    uint64_t best = 3;
    for (const std::string& spelling : *spellings) {
        best = std::min(best, classAt(name, spelling, firstPlace(name, spelling)));
        if (best == 0) break;
    }
    return best;
}

// For the large result lists of short queries, a few linear passes instead of a comparison sort.
void sortKeys(std::vector<uint64_t>& keys) {
    if (keys.size() < 4096) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    stableRadixSort(
        keys, [](uint64_t key) { return key; }, 8);
}

// A key's own bits lie above those that place the entry in the tie order: from the least
// significant, the name's length, the match class, the age, the copy folder, the commonness,
// whether there is no telling match, whether the entry is noisy.
constexpr int rankShift = 46;
constexpr int classShift = rankShift + 8;
constexpr int ageShift = rankShift + 10;
constexpr int copyShift = rankShift + 13;
constexpr int commonnessShift = rankShift + 14;
constexpr int untoldShift = rankShift + 16;
constexpr int noisyShift = rankShift + 17;

// The key's bits above commonness: whether the entry is noisy, and whether it has no telling match.
uint64_t firstKeyBits(int32_t id, uint64_t matched, const FileIndex& index) {
    const uint8_t flags = index.flags[static_cast<size_t>(id)];
    return uint64_t{(flags & EntryFlag::noisy) != 0} << noisyShift | uint64_t{matched == 3} << untoldShift;
}

// The keys of one ranking.
class KeyMaker {
public:
    KeyMaker(const FileIndex& index, const TieOrder::PackedKeys& packed, uint32_t now)
        : index_(index), packed_(packed), now_(now) {}

    // Every part of an entry's own bits but how many entries share its name, which costs a lookup
    // in a large table and so is added only where it can matter; the least key the entry can have.
    uint64_t ownBits(int32_t id, uint64_t matched) const {
        const auto at = static_cast<size_t>(id);
        const uint8_t flags = index_.flags[at];
        uint64_t key = uint64_t{std::min<size_t>(index_.lowerName(id).size(), 255)} << rankShift;
        key |= matched << classShift;
        key |= RankBuckets::age(now_, index_.mtime[at]) << ageShift;
        key |= uint64_t{(flags & EntryFlag::insideCopyFolder) != 0} << copyShift;
        return key | firstKeyBits(id, matched, index_);
    }
    uint64_t withTies(int32_t id, uint64_t ownBits) const { return ownBits | packed_.low(id); }
    uint64_t key(int32_t id, const std::optional<std::vector<std::string>>& spellings) const {
        return withTies(id, ownBits(id, matchClass(index_.lowerName(id), spellings)));
    }

private:
    const FileIndex& index_;
    const TieOrder::PackedKeys& packed_;
    uint32_t now_;
};

// Adds the commonness bits to keys that lack them.
void addCommonness(std::vector<uint64_t>::iterator from, std::vector<uint64_t>::iterator to, const FileIndex& index,
                   const TieOrder::PackedKeys& packed) {
    std::vector<int32_t> ids;
    ids.reserve(static_cast<size_t>(to - from));
    for (auto key = from; key != to; ++key) ids.push_back(packed.idOf(*key));
    const std::vector<uint32_t> sameNames = index.nameCounts(ids);
    for (size_t i = 0; i < ids.size(); ++i)
        from[static_cast<ptrdiff_t>(i)] |= RankBuckets::commonness(sameNames[i]) << commonnessShift;
}

// From this many ids on, the keys are made and searched in pieces side by side.
constexpr size_t keysInPiecesFrom = 16384;

// The first atMost keys in order, once each key that may be among them holds its commonness. Keys
// that agree with the last of them but for the id go along until the tie order has placed them.
std::vector<int32_t> firstOfFullKeys(std::vector<uint64_t>& full, size_t atMost, const TieOrder::PackedKeys& packed) {
    if (atMost < full.size()) {
        const auto last = full.begin() + static_cast<ptrdiff_t>(atMost) - 1;
        std::nth_element(full.begin(), last, full.end());
        const uint64_t run = packed.withoutId(*last);
        full.erase(std::partition(last + 1, full.end(), [&](uint64_t key) { return packed.withoutId(key) == run; }),
                   full.end());
    }
    sortKeys(full);
    std::vector<int32_t> ids = packed.idsInOrder(full);
    ids.resize(std::min(atMost, ids.size()));
    return ids;
}

// Keys hold their id, so no two tie, and the first atMost of an order are those of the whole sort.
// Commonness only adds to a key: when the atMost-th smallest full key among the m smallest partial
// keys of each slice of the keys is below the largest of those in every slice that leaves any out,
// by more than the id (the tie order places keys that differ in nothing else), no entry outside
// them can come before it. The m smallest of each slice are found side by side, with m doubling,
// until that holds or they are a large part of the whole.
std::vector<int32_t> firstByRankInPieces(std::vector<uint64_t>& keys, const FileIndex& index, size_t atMost,
                                         size_t pieces, const TieOrder::PackedKeys& packed) {
    const auto bound = [&](size_t piece) { return static_cast<ptrdiff_t>(keys.size() * piece / pieces); };
    for (size_t m = 4 * atMost; m * pieces < keys.size() / 4; m *= 2) {
        std::vector<uint64_t> leftOutAbove(pieces, UINT64_MAX);
        ParallelChunks::run(pieces, [&](size_t piece, bool) {
            const auto begin = keys.begin() + bound(piece), end = keys.begin() + bound(piece + 1);
            if (end - begin <= static_cast<ptrdiff_t>(m)) return;
            const auto taken = begin + static_cast<ptrdiff_t>(m);
            std::nth_element(begin, taken, end);
            leftOutAbove[piece] = *std::max_element(begin, taken);
        });
        std::vector<uint64_t> full;
        for (size_t piece = 0; piece < pieces; ++piece) {
            const auto begin = keys.begin() + bound(piece);
            full.insert(full.end(), begin,
                        begin + std::min<ptrdiff_t>(static_cast<ptrdiff_t>(m), bound(piece + 1) - bound(piece)));
        }
        addCommonness(full.begin(), full.end(), index, packed);
        std::nth_element(full.begin(), full.begin() + static_cast<ptrdiff_t>(atMost) - 1, full.end());
        const uint64_t leastLeftOut = *std::min_element(leftOutAbove.begin(), leftOutAbove.end());
        if (packed.withoutId(full[atMost - 1]) < packed.withoutId(leastLeftOut)) {
            return firstOfFullKeys(full, atMost, packed);
        }
    }
    addCommonness(keys.begin(), keys.end(), index, packed);
    return firstOfFullKeys(keys, atMost, packed);
}

std::vector<int32_t> firstByRank(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                                 uint32_t now, size_t atMost) {
    const std::optional<std::vector<std::string>> spellings = query.primarySpellings();
    atMost = std::min(atMost, ids.size());
    if (atMost == 0) return {};
    // Each key costs a hash of a name: a long list makes its keys side by side even when it is
    // ranked whole.
    const size_t pieces = ids.size() >= keysInPiecesFrom
                              ? std::min(2 * ParallelChunks::threads(), ids.size() / (keysInPiecesFrom / 4))
                              : 1;
    const TieOrder::PackedKeys packed(index, rankShift);
    std::vector<uint64_t> keys(ids.size());
    const KeyMaker maker(index, packed, now);
    ParallelChunks::run(pieces, [&](size_t piece, bool) {
        const size_t end = ids.size() * (piece + 1) / pieces;
        for (size_t i = ids.size() * piece / pieces; i < end; ++i) {
            // The tie order reads each entry's folder name, anywhere in the index: it is loaded in
            // steps some entries ahead.
            if (i + 16 < end) index.parent.prefetch(static_cast<size_t>(ids[i + 16]));
            if (i + 8 < end) {
                if (const int32_t up = index.parent[static_cast<size_t>(ids[i + 8])]; up >= 0)
                    index.lowerOff.prefetch(static_cast<size_t>(up));
            }
            if (i + 4 < end) {
                if (const int32_t up = index.parent[static_cast<size_t>(ids[i + 4])]; up >= 0)
                    __builtin_prefetch(index.lower.data() + index.lowerOff[static_cast<size_t>(up)]);
            }
            keys[i] = maker.key(ids[i], spellings);
        }
    });
    if (atMost == keys.size()) {
        addCommonness(keys.begin(), keys.end(), index, packed);
        return firstOfFullKeys(keys, atMost, packed);
    }
    return firstByRankInPieces(keys, index, atMost, pieces, packed);
}

// A listing of at most this many ids is kept while scanning; longer ones rank the whole list.
constexpr size_t headsKeptWhileScanning = 4096;

// What one piece of a scan keeps for a listing: its count, and of its partial keys (commonness left
// out) the m smallest or a few more, all at most `leftOutAbove`; every key it left out is larger.
struct PieceHead {
    size_t total = 0;
    std::vector<uint64_t> kept;
    uint64_t leftOutAbove = UINT64_MAX;  // nothing left out
};

// How a listing ranks the matches of its scan.
struct HeadRanking {
    std::optional<std::vector<std::string>> spellings;
    // When the one spelling ranked is the scan's needle, the scan has found its first place in each name.
    const std::string* placed = nullptr;
    uint32_t now = 0;
    size_t m = 0;
    const TieOrder::PackedKeys* packed = nullptr;
};

PieceHead headOfPiece(QueryFilters& filters, const FileIndex& index, const CancelTest& cancelled, IdRange range,
                      const HeadRanking& ranking) {
    PieceHead head;
    const size_t m = ranking.m;
    head.kept.reserve(2 * m);
    const KeyMaker keys(index, *ranking.packed, ranking.now);
    const auto keep = [&](int32_t id, const auto& accept, size_t place) {
        if (!accept(id)) return true;
        ++head.total;
        const std::string_view name = index.lowerName(id);
        const uint64_t matched = ranking.placed && place != unknownPlace ? classAt(name, *ranking.placed, place)
                                                                         : matchClass(name, ranking.spellings);
        // Once the piece keeps enough good keys, most matches lose on their first bits alone.
        if (firstKeyBits(id, matched, index) > head.leftOutAbove) return true;
        const uint64_t own = keys.ownBits(id, matched);
        if (own > head.leftOutAbove) return true;
        const uint64_t key = keys.withTies(id, own);
        if (key > head.leftOutAbove) return true;
        head.kept.push_back(key);
        if (head.kept.size() == 2 * m) {
            const auto last = head.kept.begin() + static_cast<ptrdiff_t>(m) - 1;
            std::nth_element(head.kept.begin(), last, head.kept.end());
            head.leftOutAbove = *last;
            head.kept.resize(m);
        }
        return true;
    };
    considerEach(filters, index, std::nullopt, cancelled, keep, range);
    return head;
}

// The first atMost ids of the ranked scan and their count, with each piece keeping only its m
// smallest partial keys as it scans, for the reason firstByRankInPieces gives. Nothing when
// cancelled; a head with no ids when the kept keys cannot tell the order (the caller ranks the
// whole list then).
std::optional<Head> headInPieces(const QueryFilters& filters, const FileIndex& index, const CancelTest& cancelled,
                                 size_t atMost, uint32_t now) {
    const TieOrder::PackedKeys packed(index, rankShift);
    HeadRanking ranking{filters.query.primarySpellings(), nullptr, now, 4 * atMost, &packed};
    const std::optional<std::string> needle = filters.query.scanNeedle();
    if (ranking.spellings && ranking.spellings->size() == 1 && ranking.spellings->front() == needle)
        ranking.placed = &ranking.spellings->front();
    const size_t pieceCount = pieceCountOf(index);
    std::vector<PieceHead> heads(pieceCount);
    const bool finished =
        eachPiece(filters, index, cancelled, pieceCount,
                  [&](size_t piece, QueryFilters& own, const CancelTest& pieceCancelled, IdRange range) {
                      // Kept apart until the end, as the pieces' id lists are.
                      heads[piece] = headOfPiece(own, index, pieceCancelled, range, ranking);
                  });
    if (!finished) return std::nullopt;
    Head answer;
    std::vector<uint64_t> full;
    uint64_t bound = UINT64_MAX;
    for (const PieceHead& head : heads) {
        answer.total += head.total;
        full.insert(full.end(), head.kept.begin(), head.kept.end());
        bound = std::min(bound, head.leftOutAbove);
    }
    atMost = std::min(atMost, full.size());
    if (atMost == 0) return answer;
    // Commonness only adds to a key: in the order of the partial keys, the first few with their
    // commonness settle the head as soon as the next partial key is past its last full key by
    // more than the id.
    std::sort(full.begin(), full.end());
    std::vector<uint64_t> best;
    for (size_t done = 0, batch = 4 * atMost; done < full.size(); done += batch, batch *= 2) {
        const auto from = full.begin() + static_cast<ptrdiff_t>(done);
        const auto to = full.begin() + static_cast<ptrdiff_t>(std::min(full.size(), done + batch));
        addCommonness(from, to, index, packed);
        best.insert(best.end(), from, to);
        std::sort(best.begin(), best.end());
        best.resize(packed.keptWithRun(best, atMost));
        if (best.size() >= atMost &&
            (to == full.end() || packed.withoutId(*to) > packed.withoutId(best[atMost - 1])))
            break;
    }
    if (packed.withoutId(best[atMost - 1]) >= packed.withoutId(bound)) return answer;
    answer.ids = packed.idsInOrder(best);
    answer.ids.resize(atMost);
    return answer;
}

}  // namespace

std::vector<int32_t> rank(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index) {
    return rank(ids, query, index, static_cast<uint32_t>(std::time(nullptr)));
}

std::vector<int32_t> rank(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                          uint32_t now) {
    return firstByRank(ids, query, index, now, SIZE_MAX);
}

std::vector<int32_t> rankFirst(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                               size_t atMost) {
    return rankFirst(ids, query, index, atMost, static_cast<uint32_t>(std::time(nullptr)));
}

std::vector<int32_t> rankFirst(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                               size_t atMost, uint32_t now) {
    return firstByRank(ids, query, index, now, atMost);
}

std::optional<Head> runHead(const SearchQuery& query, const FileIndex& index, const CancelTest& cancelled,
                            size_t atMost) {
    return runHead(query, index, cancelled, atMost, static_cast<uint32_t>(std::time(nullptr)));
}

std::optional<Head> runHead(const SearchQuery& query, const FileIndex& index, const CancelTest& cancelled,
                            size_t atMost, uint32_t now) {
    const QueryFilters filters(query, index);
    if (atMost > 0 && !filters.impossible && index.count() >= 2 && atMost <= headsKeptWhileScanning &&
        scansInPieces(filters, index)) {
        std::optional<Head> head = headInPieces(filters, index, cancelled, atMost, now);
        if (!head || !head->ids.empty() || head->total == 0) return head;
    }
    const std::optional<std::vector<int32_t>> ids = run(query, index, std::nullopt, cancelled);
    if (!ids) return std::nullopt;
    return Head{firstByRank(*ids, query, index, now, atMost), ids->size()};
}

namespace {

constexpr size_t folderSortLimit = 300000;

int compareBytes(std::string_view a, std::string_view b) {
    const int common = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (common != 0) return common;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Each sort starts from the tie order, so that the entries it finds equal keep that order: ids
// would not do, as a live update or a catch-up walk gives the same files other ids.
template <typename Value>
std::vector<int32_t> sortByNumber(std::vector<int32_t> ids, const Column<Value>& values, bool ascending,
                                  const FileIndex& index) {
    TieOrder::arrange(ids, index);
    std::stable_sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
        const Value va = values[static_cast<size_t>(a)];
        const Value vb = values[static_cast<size_t>(b)];
        return ascending ? va < vb : va > vb;
    });
    return ids;
}

std::vector<int32_t> sortByFolder(std::vector<int32_t> ids, bool ascending, const FileIndex& index) {
    if (ids.size() > folderSortLimit) return ids;
    TieOrder::arrange(ids, index);
    // Entries of one folder share its path: build each folder's path once.
    std::unordered_map<int32_t, uint32_t> pathOfFolder;
    std::vector<std::string> paths;
    std::vector<std::pair<uint32_t, int32_t>> order;  // (path number, id)
    order.reserve(ids.size());
    for (const int32_t id : ids) {
        const int32_t folder = index.parent[static_cast<size_t>(id)];
        auto [it, added] = pathOfFolder.try_emplace(folder, static_cast<uint32_t>(paths.size()));
        if (added) paths.push_back(folder < 0 ? std::string() : index.lowerPath(folder));
        order.emplace_back(it->second, id);
    }
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first == b.first) return false;
        const int c = compareBytes(paths[a.first], paths[b.first]);
        return ascending ? c < 0 : c > 0;
    });
    for (size_t i = 0; i < order.size(); ++i) ids[i] = order[i].second;
    return ids;
}

std::vector<int32_t> sortByName(std::vector<int32_t> ids, bool ascending, const FileIndex& index) {
    TieOrder::arrange(ids, index);
    std::stable_sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
        const int c = compareBytes(index.lowerName(a), index.lowerName(b));
        return ascending ? c < 0 : c > 0;
    });
    return ids;
}

}  // namespace

std::vector<int32_t> sort(const std::vector<int32_t>& ids, std::string_view key, bool ascending,
                          const FileIndex& index) {
    if (key == "size") return sortByNumber<int64_t>(ids, index.size, ascending, index);
    if (key == "date") return sortByNumber<uint32_t>(ids, index.mtime, ascending, index);
    if (key == "folder") return sortByFolder(ids, ascending, index);
    return sortByName(ids, ascending, index);
}

}  // namespace zarvo::SearchEngine
