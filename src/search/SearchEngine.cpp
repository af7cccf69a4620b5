#include "search/SearchEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <cstring>
#include <ctime>
#include <string>

#include "index/NameTrigrams.h"
#include "index/NameWindows.h"
#include "platform/ParallelChunks.h"
#include "platform/RequestLoad.h"
#include "search/ByteSearch.h"
#include "search/FirstPlaces.h"
#include "search/NewestNote.h"
#include "search/QueryFilters.h"
#include "search/RankBuckets.h"
#include "search/Ranking.h"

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
    const size_t begin = std::min<size_t>(index.lowerOff[at], index.lower.size());
    const size_t end = at + 1 < index.lowerOff.size() ? std::min<size_t>(index.lowerOff[at + 1], index.lower.size())
                                                       : index.lower.size();
    return {lower + begin, end > begin ? end - begin - 1 : 0};
}

// Entries from `begin` up to, not including, `end`.
struct IdRange {
    int32_t begin = 0;
    int32_t end = INT32_MAX;
};

// Calls hit(id, place) with every entry of the range whose lower-case name holds the needle, ascending,
// each once, with the needle's first place in that name; false when `cancelled` asked to stop (every
// 16,384 hits) or `hit` answered false.
template <typename Cancelled, typename Hit>
bool scanForHolders(const FileIndex& index, std::string_view needle, IdRange range, const Cancelled& cancelled,
                    Hit&& hit) {
    const auto count = static_cast<int32_t>(index.count());
    range.end = std::min(range.end, count);
    if (range.begin >= range.end) return true;
    const size_t size = index.lower.size();
    const size_t to = range.end < count ? std::min<size_t>(index.lowerOff[static_cast<size_t>(range.end)], size) : size;
    size_t from = std::min<size_t>(index.lowerOff[static_cast<size_t>(range.begin)], to);
    size_t hits = 0;
    int32_t id = range.begin - 1;
    NameWindows names(index, needle.size());
    const auto findNeedle = [&](const char* bytes, size_t length) { return ByteSearch::find(bytes, length, needle); };
    while (from < to) {
        const size_t offset = names.find(from, to, findNeedle);
        if (offset == std::string_view::npos) break;
        if (++hits % hitsPerCancelTest == 0 && cancelled()) return false;
        id = index.indexForLowerOffset(offset, id);
        // Offsets out of order (a file whose check a note stood in for) give a place inside the
        // name and a scan that still moves on.
        const size_t begin = index.lowerOff[static_cast<size_t>(id)];
        if (!hit(id, offset >= begin ? std::min(offset - begin, index.lowerName(id).size()) : 0)) return false;
        if (id + 1 >= range.end) break;
        from = std::max<size_t>(index.lowerOff[static_cast<size_t>(id) + 1], offset + 1);
    }
    return true;
}

// Calls scanPart(part) with the parts of the range that may hold the needle, ascending: the stretches
// of names that the index's stretch filter tells, else the whole range. False once scanPart() answered false.
template <typename ScanPart>
bool eachPartHolding(const FileIndex& index, std::string_view needle, IdRange range, ScanPart&& scanPart) {
    const NameTrigrams* trigrams = index.nameStretches();
    const auto stretches = trigrams ? trigrams->stretchesHolding(needle, index.count()) : std::nullopt;
    if (!stretches) return scanPart(range);
    for (const auto& [from, to] : *stretches) {
        const IdRange part{std::max(range.begin, from), std::min(range.end, to)};
        if (part.begin < part.end && !scanPart(part)) return false;
    }
    return true;
}

// scanForHolders() of only the parts that may hold the needle.
template <typename Cancelled, typename Hit>
bool forEachHolder(const FileIndex& index, std::string_view needle, IdRange range, const Cancelled& cancelled,
                   Hit&& hit) {
    return eachPartHolding(index, needle, range,
                           [&](IdRange part) { return scanForHolders(index, needle, part, cancelled, hit); });
}

}  // namespace

bool match(const SearchQuery::Term& term, int64_t id, const FileIndex& index, const char* lower,
           const StopToken& cancelled) {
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
                  const StopToken& cancelled, Consider&& consider, IdRange range = {}) {
    const char* lower = index.lower.data();
    const auto isCancelled = [&] { return cancelled.stopRequested(); };

    // Counted across the scans of one search's filters, which may look at the index range by range.
    size_t& regexCalls = filters.regexCalls;
    bool regexesDropped = false;
    // A regex that gave up because the search was cancelled has not answered: the run answers none.
    // Content hits are never cancelled, so their regexes give up only on time.
    bool cancelSeen = false;
    const StopToken regexCancelled([&] {
        if (++regexCalls > regexCallsAtFullLimit) return true;
        if (contentHits || !isCancelled()) return false;
        cancelSeen = true;
        return true;
    });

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

// Where the lower-case names of the range's entries begin and end in index.lower, inside it whatever
// the offsets hold.
std::pair<size_t, size_t> lowerBytesOf(IdRange range, const FileIndex& index) {
    range = clamped(range, index);
    const auto offset = [&](int32_t id) {
        return static_cast<size_t>(id) < index.count()
                   ? std::min<size_t>(index.lowerOff[static_cast<size_t>(id)], index.lower.size())
                   : index.lower.size();
    };
    const size_t to = offset(range.end);
    return {std::min(offset(range.begin), to), to};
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

// Calls work(chunk, cancelled) for the chunks side by side; false when `cancelled` asked to stop.
// Only the caller's thread asks `cancelled`, at the counts of its own chunks; the other chunks stop
// at their next count once it has answered true.
template <typename Work>
bool sideBySide(size_t chunks, const StopToken& cancelled, const Work& work) {
    std::atomic<bool> stop{false};
    const StopToken stopped([&] { return stop.load(std::memory_order_relaxed); });
    const StopToken askCaller([&] {
        if (!stop && cancelled.stopRequested()) stop = true;
        return stop.load();
    });
    ParallelChunks::run(chunks, [&](size_t chunk, bool onCaller) { work(chunk, onCaller ? askCaller : stopped); });
    return !stop;
}

// Calls scanPiece(piece, filters, cancelled, range) for pieces of the range of about equal bytes of
// names, side by side (sideBySide), each with filters of its own; false when `cancelled` asked to
// stop.
template <typename ScanPiece>
bool eachPiece(const QueryFilters& filters, const FileIndex& index, const StopToken& cancelled, size_t pieceCount,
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
    return sideBySide(pieces.size(), cancelled, [&](size_t piece, const StopToken& pieceCancelled) {
        QueryFilters own = filters;
        scanPiece(piece, own, pieceCancelled, pieces[piece]);
    });
}

size_t pieceCountOf(const FileIndex& index, IdRange range = {}) {
    const auto [from, to] = lowerBytesOf(range, index);
    return std::min(2 * ParallelChunks::threads(), std::max<size_t>((to - from) / bytesPerPiece, 1));
}

// The same ids as one scan of the range, from pieces scanned side by side; each piece stops at
// `enough` ids of its own.
std::optional<std::vector<int32_t>> runInPieces(const QueryFilters& filters, const FileIndex& index,
                                                const StopToken& cancelled, size_t enough, IdRange range) {
    const size_t pieceCount = pieceCountOf(index, range);
    std::vector<std::vector<int32_t>> found(pieceCount);
    const bool finished =
        eachPiece(filters, index, cancelled, pieceCount,
                  [&](size_t piece, QueryFilters& own, const StopToken& pieceCancelled, IdRange pieceRange) {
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
std::optional<std::vector<int32_t>> scanRange(QueryFilters& filters, const FileIndex& index, const StopToken& cancelled,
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

// What a scan in stretches does with what it finds: restart() forgets it (the index replaced, or
// its filters no longer judging the entries as they did), edited() hears that a writer held the
// index in between, scan() scans a range into it (false: cancelled), enough() tells whether it
// holds all it needs, and finish() runs under the last stretch's lock (`empty`: the query accepts
// no entry, whatever was scanned).
struct StretchedScan {
    std::function<void(const FileIndex&)> restart;
    std::function<void(const FileIndex&)> edited;
    std::function<bool(QueryFilters&, const FileIndex&, IdRange)> scan;
    std::function<bool()> enough;
    std::function<void(const FileIndex&, bool empty)> finish;
    // Whether what was kept still suits the index after a writer held it.
    std::function<bool(const FileIndex&)> survives = [](const FileIndex&) { return true; };
};

// The stretches of runInStretches, for any scan; false when cancelled.
bool inStretches(const SearchQuery& query, const GuardedIndex& index, const StopToken& cancelled,
                 const StretchedScan& scan) {
    using Clock = std::chrono::steady_clock;
    std::optional<QueryFilters> filters;
    int32_t next = 0;  // the first entry not scanned yet
    int32_t stretchEntries = firstStretchEntries;
    int starts = 0;
    bool finished = false;
    index.readInStretches([&](const FileIndex& live, GuardedIndex::Since since) {
        if (filters &&
            (since.replaced || (since.edited && !(survivesEdits(*filters, query, live) && scan.survives(live)))))
            filters.reset();
        if (!filters) {
            filters.emplace(query, live);
            scan.restart(live);
            next = 0;
            ++starts;
        } else if (since.edited) {
            scan.edited(live);
        }
        const auto count = static_cast<int32_t>(live.count());
        if (filters->impossible || count < 2 || scan.enough()) {
            scan.finish(live, filters->impossible || count < 2);
            return finished = true;
        }
        // An index that nothing else changes lets no writer wait.
        const bool holding = starts > startsBeforeHolding || !index.mayChange();
        const IdRange range{next, holding || count - next <= stretchEntries ? count : next + stretchEntries};
        const Clock::time_point began = Clock::now();
        if (!scan.scan(*filters, live, range)) return true;
        next = range.end;
        if (next >= count || scan.enough()) {
            scan.finish(live, false);
            return finished = true;
        }
        // The next stretch as long as this one would have had to be, within a factor of what it was.
        const double took = std::chrono::duration<double>(Clock::now() - began).count();
        const double wanted = std::chrono::duration<double>(stretchLength).count() / std::max(took, 1e-6) *
                              (range.end - range.begin);
        stretchEntries = static_cast<int32_t>(
            std::clamp(wanted, stretchEntries / 4.0, std::min(stretchEntries * 16.0, double{INT32_MAX / 2})));
        stretchEntries = std::max(stretchEntries, firstStretchEntries);
        return cancelled.stopRequested();
    });
    return finished;
}

// What a scan for the head does with an entry it considers: offers it when the filters accept it.
template <typename Accept>
bool offerAccepted(Ranking::Head::Piece& piece, int32_t id, const Accept& accept, size_t place) {
    if (accept(id)) piece.offer(id, place == unknownPlace ? std::string_view::npos : place);
    return true;
}

// The needle, when a query tests nothing of a name but whether it holds it, and nothing else of an
// entry but its flags.
std::optional<std::string> needleAlone(const QueryFilters& filters) {
    const std::vector<SearchQuery::Term>& must = filters.query.must;
    if (!filters.testsFlagsAlone() || must.size() != 1 || must.front().kind != SearchQuery::Term::Kind::sub)
        return std::nullopt;
    const std::string& word = must.front().bytes;
    if (word.empty() || word.find('\0') != std::string::npos || filters.query.scanNeedle() != word) return std::nullopt;
    return word;
}

// The first places of the needle in the names of the step's entries, counted into the piece a
// block at a time and offered only while they may still make the head; answers how many names hold
// the needle, the entries that the filters turn down among them.
size_t offerFirstPlaces(const QueryFilters& filters, const FileIndex& index, std::string_view needle, IdRange step,
                        NameWindows& names, Ranking::Head::Piece& piece) {
    // Named apart, since clang 14 lets no lambda capture a structured binding.
    const auto stepBytes = lowerBytesOf(step, index);
    const size_t from = stepBytes.first, to = stepBytes.second;
    const char* lower = index.lower.data();
    FirstPlaces places(needle, step.begin);
    const auto holdsOffset = [&](int32_t id, size_t at) {
        if (static_cast<size_t>(id) >= index.count()) return false;
        const size_t begin = index.lowerOff[static_cast<size_t>(id)];
        return at >= begin && at - begin < index.lowerName(id).size();
    };
    int32_t offered = -1;
    const auto offer = [&](int32_t counted, size_t offset) {
        const size_t at = from + offset;
        // A damaged file's name may hold a 0 byte, which puts the names counted off: the entry is
        // then the one whose name holds the place, offered once, and it finds its first place itself.
        const bool counts = holdsOffset(counted, at);
        const int32_t id = counts ? counted : index.indexForLowerOffset(at);
        if (id <= offered || !filters.pass(id, index, lower)) return true;
        offered = id;
        piece.consider(id, counts ? at - index.lowerOff[static_cast<size_t>(id)] : std::string_view::npos);
        return true;
    };
    names.eachWindow(from, to, [&](size_t, std::string_view bytes, size_t starts) {
        return places.feed(bytes, starts, piece.takesMatchesInsideWords(), offer);
    });
    size_t matches = places.holders();
    for (const int32_t id : filters.turnedDown(index, step.begin, step.end))
        if (holds(index.lowerName(id), needle)) --matches;
    piece.addMatches(matches);
    return places.holders();
}

// A scan of a needle alone goes a step of entries at a time, each found as the step before suggests.
constexpr int32_t entriesPerStep = 4096;
// From one holder in this many names on, the blocks cost less than a step for each holder.
constexpr size_t namesPerHolderForBlocks = 16;

// The matches of the range added to the piece when the query's one test of a name is the needle,
// a step of entries at a time. Where the step before found the needle in many names, their blocks
// count them (offerFirstPlaces); elsewhere each holder is found and offered, which costs less
// where there are few. False when cancelled, which is asked about every 16,384 holders.
bool headOfNeedleRange(QueryFilters& filters, const FileIndex& index, std::string_view needle,
                       const StopToken& cancelled, IdRange range, Ranking::Head::Piece& piece) {
    range = clamped(range, index);
    NameWindows names(index, needle.size());
    size_t holders = 0, polledAt = 0;
    bool frequent = false;
    for (int32_t begin = range.begin; begin < range.end;) {
        const IdRange step{begin, begin + std::min(entriesPerStep, range.end - begin)};
        size_t found = 0;
        if (frequent) {
            found = offerFirstPlaces(filters, index, needle, step, names, piece);
        } else {
            const bool finished = considerEach(
                filters, index, std::nullopt, cancelled,
                [&](int32_t id, const auto& accept, size_t place) {
                    ++found;
                    return offerAccepted(piece, id, accept, place);
                },
                step);
            if (!finished) return false;
        }
        frequent = found * namesPerHolderForBlocks >= static_cast<size_t>(step.end - step.begin);
        holders += found;
        if (holders - polledAt >= hitsPerCancelTest) {
            polledAt = holders;
            if (cancelled.stopRequested()) return false;
        }
        begin = step.end;
    }
    return true;
}

// The matches of the range added to the head, the range scanned in pieces side by side where it
// can be, and for a needle alone only where it may be; false when cancelled.
bool headOfRange(QueryFilters& filters, const FileIndex& index, const StopToken& cancelled, IdRange range,
                 Ranking::Head& head) {
    const std::optional<std::string> needle = needleAlone(filters);
    const auto scan = [&](QueryFilters& own, const StopToken& pieceCancelled, IdRange pieceRange,
                          Ranking::Head::Piece& piece) {
        if (needle) {
            return eachPartHolding(index, *needle, pieceRange, [&](IdRange part) {
                return headOfNeedleRange(own, index, *needle, pieceCancelled, part, piece);
            });
        }
        return considerEach(
            own, index, std::nullopt, pieceCancelled,
            [&](int32_t id, const auto& accept, size_t place) { return offerAccepted(piece, id, accept, place); },
            pieceRange);
    };
    if (!scansInPieces(filters, index, range)) {
        Ranking::Head::Piece piece = head.piece();
        if (!scan(filters, cancelled, range, piece)) return false;
        head.add(std::move(piece));
        return true;
    }
    const size_t pieceCount = pieceCountOf(index, range);
    // Kept apart until the end, as the pieces' id lists are.
    std::vector<std::optional<Ranking::Head::Piece>> pieces(pieceCount);
    const bool finished = eachPiece(
        filters, index, cancelled, pieceCount,
        [&](size_t at, QueryFilters& own, const StopToken& pieceCancelled, IdRange pieceRange) {
            Ranking::Head::Piece piece = head.piece();
            scan(own, pieceCancelled, pieceRange, piece);
            pieces[at].emplace(std::move(piece));
        },
        range);
    if (!finished) return false;
    for (std::optional<Ranking::Head::Piece>& piece : pieces) head.add(std::move(*piece));
    return true;
}

// The entries that a query accepts, counted, and the first of them listed: a count needs no list of
// a frequent word's many holders, but close matches need the few of a rare one.
struct Tally {
    size_t total = 0;
    std::vector<int32_t> listed;  // of those counted one by one, up to one past the list's bound

    void add(int32_t id, size_t listedAtMost) {
        ++total;
        if (listed.size() <= listedAtMost) listed.push_back(id);
    }
};

// How many names of the step hold the needle and pass the filters, counted from their blocks alone;
// nothing when some name holds a 0 byte of its own (a damaged file), which puts the count of names off.
std::optional<size_t> holdersByBlocks(const QueryFilters& filters, const FileIndex& index, std::string_view needle,
                                      IdRange step, NameWindows& names) {
    const auto [from, to] = lowerBytesOf(step, index);
    FirstPlaces places(needle, step.begin);
    names.eachWindow(from, to, [&](size_t, std::string_view bytes, size_t starts) {
        return places.feed(bytes, starts, false, [](int32_t, size_t) { return true; });
    });
    if (places.nextId() != step.end) return std::nullopt;
    size_t holders = places.holders();
    for (const int32_t id : filters.turnedDown(index, step.begin, step.end))
        if (holds(index.lowerName(id), needle)) --holders;
    return holders;
}

// The entries of the range that the query accepts, added to the tally. For a needle alone, a step of
// entries at a time in the parts that may hold it: where the step before found it in many names, the
// blocks count them, else each holder is found and listed. False when cancelled, which is asked
// before every 65,536 entries.
bool tallyRange(QueryFilters& filters, const FileIndex& index, const StopToken& cancelled, IdRange range,
                size_t listedAtMost, Tally& tally) {
    const std::optional<std::string> needle = needleAlone(filters);
    if (!needle) {
        return considerEach(
            filters, index, std::nullopt, cancelled,
            [&](int32_t id, const auto& accept, size_t) {
                if (accept(id)) tally.add(id, listedAtMost);
                return true;
            },
            range);
    }
    const char* lower = index.lower.data();
    NameWindows names(index, needle->size());
    int32_t steps = 0;
    return eachPartHolding(index, *needle, clamped(range, index), [&](IdRange part) {
        bool frequent = false;
        for (int32_t begin = part.begin; begin < part.end;) {
            const IdRange step{begin, begin + std::min(entriesPerStep, part.end - begin)};
            const size_t before = tally.total;
            const std::optional<size_t> counted =
                frequent ? holdersByBlocks(filters, index, *needle, step, names) : std::nullopt;
            if (counted) {
                tally.total += *counted;
            } else {
                scanForHolders(
                    index, *needle, step, [] { return false; },
                    [&](int32_t id, size_t) {
                        if (filters.pass(id, index, lower)) tally.add(id, listedAtMost);
                        return true;
                    });
            }
            frequent = (tally.total - before) * namesPerHolderForBlocks >= static_cast<size_t>(step.end - step.begin);
            if (++steps % (idsPerCancelTest / entriesPerStep) == 0 && cancelled.stopRequested()) return false;
            begin = step.end;
        }
        return true;
    });
}

// The same, the range scanned in pieces side by side where it can be.
bool tallyOfRange(QueryFilters& filters, const FileIndex& index, const StopToken& cancelled, IdRange range,
                  size_t listedAtMost, Tally& tally) {
    if (!scansInPieces(filters, index, range)) return tallyRange(filters, index, cancelled, range, listedAtMost, tally);
    std::vector<Tally> pieces(pieceCountOf(index, range));
    const bool finished = eachPiece(
        filters, index, cancelled, pieces.size(),
        [&](size_t at, QueryFilters& own, const StopToken& pieceCancelled, IdRange pieceRange) {
            // Kept apart until the end, as the pieces' id lists are.
            Tally piece;
            tallyRange(own, index, pieceCancelled, pieceRange, listedAtMost, piece);
            pieces[at] = std::move(piece);
        },
        range);
    if (!finished) return false;
    for (const Tally& piece : pieces) {
        tally.total += piece.total;
        tally.listed.insert(tally.listed.end(), piece.listed.begin(), piece.listed.end());
    }
    return true;
}

// What a part of a NewestNote offered a head: a piece for each run of entries of one age, in order,
// and how the part's reading ended.
struct PartOffers {
    struct Run {
        uint64_t age;
        Ranking::Head::Piece piece;
    };
    std::vector<Run> runs;
    NewestNote::Reading reading = NewestNote::Reading::ended;
    std::optional<uint64_t> first, last;  // the orders (NewestNote::orderOf) of its first and last entries
};

PartOffers offersOfPart(const QueryFilters& filters, const NewestNote& newest, std::string_view part,
                        std::string_view needle, const Ranking::Head& head, uint32_t now, const StopToken& cancelled) {
    PartOffers offers;
    size_t read = 0;
    offers.reading = newest.forEachIn(part, [&](const Ranking::Entry& entry) {
        if (++read % hitsPerCancelTest == 0 && cancelled.stopRequested()) return false;
        offers.last = NewestNote::orderOf(entry);
        if (!offers.first) offers.first = offers.last;
        if (const uint64_t age = RankBuckets::age(now, entry.mtime);
            offers.runs.empty() || offers.runs.back().age != age)
            offers.runs.push_back({age, head.piece()});
        // The note's own copy of the flags, which the filters test alone: the index's, read by id,
        // would be a read of memory far apart for each entry.
        if (!filters.passFlags(entry.flags)) return true;
        if (const size_t place = ByteSearch::firstPlaceInName(entry.lowerName, needle); place != std::string_view::npos)
            offers.runs.back().piece.offer(entry, place);
        return true;
    });
    return offers;
}

// A listing's head from the saved index's newest entries (NewestNote), for a query whose one test
// of a name is the needle: once the entries of one age (RankBuckets::age) are offered, the head may
// be told before every key that an older entry can have, and the others need not be read. Its total
// counts the matches offered, so nothing is answered before it reaches `countedUpTo`; nothing either
// when the note ends first (unless it holds every entry), is damaged, or `cancelled` asked to stop.
// The first part of the note is read on this thread, the others in waves of parts side by side: the
// head of a word that most names hold may need every entry of the newest age, which can be nearly
// the whole note. The pieces are added in the note's order, so the answer is that of one reading.
std::optional<Head> headOfNewest(const QueryFilters& filters, const FileIndex& index, const NewestNote& newest,
                                 std::string_view needle, const StopToken& cancelled, size_t atMost, uint32_t now,
                                 size_t countedUpTo) {
    Ranking::Head head(filters.query, index, atMost, now);
    std::optional<Head> answer;
    // Whether the head is told while the entries of this age and older are left.
    const auto toldBefore = [&](uint64_t age) {
        if (head.total() < countedUpTo) return false;
        if (std::optional<std::vector<int32_t>> ids = head.firstBeforeAge(age))
            answer = Head{std::move(*ids), head.total()};
        return answer.has_value();
    };
    const size_t partsSideBySide = 2 * ParallelChunks::threads();
    uint64_t age = 0;
    uint64_t before = 0;  // the order of the last entry added
    std::vector<std::string_view> parts;
    std::vector<PartOffers> offers;
    for (size_t first = 0; parts.empty() || !parts.back().empty(); first += parts.size()) {
        parts.clear();
        for (size_t i = first; i < first + (first == 0 ? 1 : partsSideBySide); ++i) {
            parts.push_back(newest.part(i));
            if (parts.back().empty()) break;
        }
        offers.assign(parts.size(), {});
        if (parts.size() == 1) {
            offers[0] = offersOfPart(filters, newest, parts[0], needle, head, now, cancelled);
        } else {
            sideBySide(parts.size(), cancelled, [&](size_t at, const StopToken& partCancelled) {
                offers[at] = offersOfPart(filters, newest, parts[at], needle, head, now, partCancelled);
            });
        }
        for (PartOffers& part : offers) {
            if (part.first && *part.first < before) return answer;  // out of order: damaged
            before = part.last.value_or(before);
            for (PartOffers::Run& run : part.runs) {
                if (run.age != age) {
                    if (toldBefore(run.age)) return answer;
                    age = run.age;
                }
                head.add(std::move(run.piece));
            }
            if (part.reading != NewestNote::Reading::ended) return answer;
        }
    }
    if (!newest.holdsEvery()) {
        // The entries left are no newer than the last one read.
        toldBefore(age);
        return answer;
    }
    if (std::optional<std::vector<int32_t>> ids = head.first()) return Head{std::move(*ids), head.total()};
    return std::nullopt;
}

// How many entries lie in the stretches of names that may hold the needle; nullopt when the index
// tells no stretches for it.
std::optional<size_t> entriesInStretchesHolding(const FileIndex& index, std::string_view needle) {
    const NameTrigrams* trigrams = index.nameStretches();
    const auto stretches = trigrams ? trigrams->stretchesHolding(needle, index.count()) : std::nullopt;
    if (!stretches) return std::nullopt;
    size_t entries = 0;
    for (const auto& [from, to] : *stretches) entries += static_cast<size_t>(to - from);
    return entries;
}

// The share of the names that sampledHolders() reads.
constexpr size_t sampledShare = 64;

// How many times the needle is found in a sixty-fourth of the names, spread over them, counted up
// to `enough`: an estimate of its holders for the cost of a short scan. Nullopt when the names are
// too few to sample.
std::optional<size_t> sampledHolders(const FileIndex& index, std::string_view needle, size_t enough) {
    constexpr size_t samples = 16;
    const std::string_view lower = index.lower;
    const size_t sampleBytes = lower.size() / samples / sampledShare;
    if (needle.empty() || sampleBytes < needle.size()) return std::nullopt;
    size_t found = 0;
    for (size_t sample = 0; sample < samples; ++sample) {
        const char* at = lower.data() + lower.size() / samples * sample;
        const char* end = at + sampleBytes;
        while (found < enough && (at = ByteSearch::find(at, static_cast<size_t>(end - at), needle))) {
            ++found;
            at += needle.size();
        }
    }
    return found;
}

// Whether the needle is held too rarely for the newest entries to tell the head: the stretches of
// names that may hold it are fewer entries than the newest noted, where a rare needle is sooner
// found; or, sampled, it is too rare for the noted sixteenth to hold half of `countedUpTo`
// holders. Such a needle's holders stop nothing there, and its every noted entry would be read
// before every name is scanned all the same.
bool heldTooRarelyForTheNewest(const FileIndex& index, std::string_view needle, size_t countedUpTo) {
    const std::optional<size_t> inStretches = entriesInStretchesHolding(index, needle);
    if (inStretches && *inStretches < NewestNote::mostNoted(index.count())) return true;
    // Each holder found in the sample stands for (noted entries × sampledShare ÷ entries) of the noted.
    const size_t standsForTimesEntries = NewestNote::mostNoted(index.count()) * sampledShare;
    if (standsForTimesEntries == 0) return false;
    const size_t enough = (countedUpTo / 2 * index.count() + standsForTimesEntries - 1) / standsForTimesEntries;
    const std::optional<size_t> sampled = sampledHolders(index, needle, enough);
    return sampled && *sampled < enough;
}

// headOfNewest() for the queries it can answer: a head kept while scanning, of a needle alone, whose
// total need not be told exactly past `countedUpTo`, with the note that newestOf() answers for the
// index, if any.
template <typename NewestOf>
std::optional<Head> headOfNewestWhereItCan(const SearchQuery& query, const FileIndex& index, const StopToken& cancelled,
                                           size_t atMost, uint32_t now, size_t countedUpTo, NewestOf&& newestOf) {
    if (countedUpTo == SIZE_MAX || atMost == 0 || atMost > Ranking::headsKeptWhileScanning || index.count() < 2)
        return std::nullopt;
    const QueryFilters filters(query, index);
    const std::optional<std::string> needle = filters.impossible ? std::nullopt : needleAlone(filters);
    if (!needle || heldTooRarelyForTheNewest(index, *needle, countedUpTo)) return std::nullopt;
    const std::shared_ptr<const NewestNote> newest = newestOf();
    if (!newest) return std::nullopt;
    return headOfNewest(filters, index, *newest, *needle, cancelled, atMost, now, countedUpTo);
}

// Tells the request that the search answers, if any (RequestLoad), that it is heavy when its scan's
// needle is held by very many names: counting or ranking them costs more than the scan of every name.
void tellWhetherHeavy(const SearchQuery& query, const GuardedIndex& index) {
    constexpr size_t manyHolders = 10'000;
    const std::optional<std::string> needle = query.scanNeedle();
    if (!needle || needle->find('\0') != std::string::npos) return;
    const bool heavy = index.read([&](const FileIndex& live) {
        const std::optional<size_t> inStretches = entriesInStretchesHolding(live, *needle);
        if (inStretches && *inStretches < manyHolders) return false;
        const size_t enough = manyHolders / sampledShare;
        return sampledHolders(live, *needle, enough) == enough;
    });
    if (heavy) RequestLoad::heavy();
}

}  // namespace

bool scansQuickly(const SearchQuery& query) {
    constexpr size_t fewTests = 8;
    const std::optional<size_t> must = cheapTests(query.must), mustNot = cheapTests(query.mustNot);
    return query.scanNeedle() && query.scopeWords.empty() && must && mustNot &&
           *must + *mustNot + query.exts.size() <= fewTests;
}

bool runInStretches(const SearchQuery& query, const GuardedIndex& index, const StopToken& cancelled, size_t enough,
                    const Finish& finish) {
    tellWhetherHeavy(query, index);
    std::vector<int32_t> ids;
    return inStretches(query, index, cancelled, {
        .restart = [&](const FileIndex&) { ids.clear(); },
        // Entries added meanwhile lie past the scan; those removed are dropped here.
        .edited = [&](const FileIndex& live) { std::erase_if(ids, [&](int32_t id) { return live.isDeleted(id); }); },
        .scan =
            [&](QueryFilters& filters, const FileIndex& live, IdRange range) {
                auto found = scanRange(filters, live, cancelled, enough - ids.size(), range);
                if (found) ids.insert(ids.end(), found->begin(), found->end());
                return found.has_value();
            },
        .enough = [&] { return ids.size() >= enough || enough == 0; },
        .finish =
            [&](const FileIndex& live, bool empty) {
                finish(live, empty ? std::vector<int32_t>() : std::move(ids));
            },
    });
}

std::optional<std::vector<int32_t>> run(const SearchQuery& query, const FileIndex& index,
                                        const std::optional<std::vector<int32_t>>& contentHits,
                                        const StopToken& cancelled, size_t enough) {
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
                                                                  const FileIndex& index, const StopToken& cancelled) {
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

std::optional<Head> runHead(const SearchQuery& query, const FileIndex& index, const StopToken& cancelled,
                            size_t atMost) {
    return runHead(query, index, cancelled, atMost, static_cast<uint32_t>(std::time(nullptr)));
}

std::optional<Head> runHead(const SearchQuery& query, const FileIndex& index, const StopToken& cancelled, size_t atMost,
                            uint32_t now, size_t countedUpTo) {
    if (std::optional<Head> head = headOfNewestWhereItCan(query, index, cancelled, atMost, now, countedUpTo,
                                                          [&] { return NewestNote::ofSavedFile(index); }))
        return head;
    QueryFilters filters(query, index);
    if (atMost > 0 && atMost <= Ranking::headsKeptWhileScanning && !filters.impossible && index.count() >= 2) {
        Ranking::Head head(query, index, atMost, now);
        if (!headOfRange(filters, index, cancelled, {}, head)) return std::nullopt;
        if (std::optional<std::vector<int32_t>> ids = head.first()) return Head{std::move(*ids), head.total()};
    }
    const std::optional<std::vector<int32_t>> ids = run(query, index, std::nullopt, cancelled);
    if (!ids) return std::nullopt;
    return Head{Ranking::firstByRank(*ids, query, index, now, atMost), ids->size()};
}

std::optional<Head> runHeadInStretches(const SearchQuery& query, const GuardedIndex& index, const StopToken& cancelled,
                                       size_t atMost, size_t countedUpTo) {
    tellWhetherHeavy(query, index);
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    // The newest entries of a saved index searched once, which nothing else changes, else those kept
    // of the live index as it is now.
    std::optional<Head> answer = index.readWithVersion([&](const FileIndex& live, GuardedIndex::Version version) {
        return headOfNewestWhereItCan(query, live, cancelled, atMost, now, countedUpTo, [&] {
            return live.searchedOnce ? NewestNote::ofSavedFile(live) : NewestNote::ofLiveIndex(live, version);
        });
    });
    if (answer) return answer;
    if (atMost > 0 && atMost <= Ranking::headsKeptWhileScanning) {
        std::optional<Ranking::Head> head;
        bool told = false;  // the head is the answer
        const bool finished = inStretches(query, index, cancelled, {
            .restart = [&](const FileIndex& live) { head.emplace(query, live, atMost, now); },
            .edited = [&](const FileIndex&) { head->refresh(); },
            .scan = [&](QueryFilters& filters, const FileIndex& live,
                        IdRange range) { return headOfRange(filters, live, cancelled, range, *head); },
            .enough = [] { return false; },
            .finish =
                [&](const FileIndex&, bool empty) {
                    if (empty) {
                        answer = Head{};
                        told = true;
                    } else if (std::optional<std::vector<int32_t>> ids = head->first()) {
                        answer = Head{std::move(*ids), head->total()};
                        told = true;
                    }
                },
            .survives = [&](const FileIndex& live) { return head->fits(live); },
        });
        if (!finished) return std::nullopt;
        if (told) return answer;
    }
    // The kept keys could not tell the head, or a head this long is not kept: the whole list is ranked.
    const bool finished =
        runInStretches(query, index, cancelled, SIZE_MAX, [&](const FileIndex& live, std::vector<int32_t> ids) {
            answer = Head{Ranking::firstByRank(ids, query, live, now, atMost), ids.size()};
        });
    if (!finished) return std::nullopt;
    return answer;
}

std::optional<Count> countInStretches(const SearchQuery& query, const GuardedIndex& index, const StopToken& cancelled,
                                      size_t listedAtMost) {
    tellWhetherHeavy(query, index);
    Tally tally;
    std::optional<Count> answer;
    const bool finished = inStretches(
        query, index, cancelled,
        {
            .restart = [&](const FileIndex&) { tally = {}; },
            .edited = [](const FileIndex&) {},
            .scan = [&](QueryFilters& filters, const FileIndex& live,
                        IdRange range) { return tallyOfRange(filters, live, cancelled, range, listedAtMost, tally); },
            .enough = [] { return false; },
            .finish =
                [&](const FileIndex&, bool empty) {
                    if (empty) tally = {};
                    answer = Count{tally.total, std::nullopt};
                    if (tally.total <= listedAtMost && tally.listed.size() == tally.total)
                        answer->ids = std::move(tally.listed);
                },
            // The count cannot tell which of its entries a writer removed: it starts again.
            .survives = [](const FileIndex&) { return false; },
        });
    if (!finished) return std::nullopt;
    return answer;
}

}  // namespace zarvo::SearchEngine
