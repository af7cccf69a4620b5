#pragma once
// Matching, ranking and sorting names of the index. The caller holds the index lock throughout, but
// for runInStretches, which takes it itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "index/FileIndex.h"
#include "index/GuardedIndex.h"
#include "platform/StopToken.h"
#include "search/SearchQuery.h"

namespace zarvo::SearchEngine {

// Whether one term matches the entry; `lower` is index.lower.data(). A regex term gives up, as no
// match, after its time limit or as soon as `cancelled` asks to stop.
bool match(const SearchQuery::Term& term, int64_t id, const FileIndex& index, const char* lower,
           const StopToken& cancelled = {});

// The ids the query accepts, ascending (or in the order of the content hits when given); nothing
// when `cancelled` asked to stop. The cancel test runs every 16,384 needle hits or before every
// id that is a multiple of 65,536, never for content hits, and only on the caller's thread: a
// large index is scanned in pieces side by side, and then it runs at those counts of the caller's
// own pieces. The run stops once it has `enough` ids, answering the first ones, for callers that
// only need to know whether there are that many.
std::optional<std::vector<int32_t>> run(const SearchQuery& query, const FileIndex& index,
                                        const std::optional<std::vector<int32_t>>& contentHits,
                                        const StopToken& cancelled, size_t enough = SIZE_MAX);

// How long a search holds the index's lock at a time, when it can help it.
inline constexpr std::chrono::milliseconds stretchLength{10};

// Whether a scan for the query costs little more than finding its needle: few tests of each entry
// that holds it, none of which builds a path or runs a pattern. Such a scan asks its cancel test
// every few milliseconds at most, so that a search may try it under one hold of the lock.
bool scansQuickly(const SearchQuery& query);

// What a search does with run()'s ids while it still holds the index they belong to.
using Finish = std::function<void(const FileIndex&, std::vector<int32_t>)>;

// run() without content hits, for a search that may take long: the index's lock is held in
// stretches of about 10 ms, and writers get in between them, so that the readers that come after a
// writer wait for it no longer than a stretch. The ids are those of the index as the last stretch
// finds it: entries added meanwhile are scanned too and removed ones dropped; a replaced index, a
// time filter or a scope folder made again start the scan again, and after a few such starts it
// holds the lock throughout, as it does on an index that nothing else may change
// (GuardedIndex::mayChange). `finish` runs under the lock of the last stretch. False, without a
// call of `finish`, when `cancelled` asked to stop, which is asked as in run() and between stretches.
// A word that very many names hold makes the request the search answers heavy (RequestLoad), as it
// does for the head and the count below.
[[nodiscard]] bool runInStretches(const SearchQuery& query, const GuardedIndex& index, const StopToken& cancelled,
                                  size_t enough, const Finish& finish);

// Of queries each of which accepts every entry the one before it accepts (the same query with fewer
// filters, say), the first that accepts any entry and its ids, as run() gives them, found in one scan
// (of the last query); the last with no ids when none accepts any. Nothing when `cancelled` answered
// true, which it is asked as in run().
std::optional<std::pair<size_t, std::vector<int32_t>>> runFirstOf(const std::vector<SearchQuery>& queries,
                                                                  const FileIndex& index, const StopToken& cancelled);

// The same ids, the names most likely meant first, those that rank equal in the tie order
// (search/TieOrder.h). `now` is seconds since 1970.
std::vector<int32_t> rank(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index);
std::vector<int32_t> rank(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                          uint32_t now);
// The first atMost ids of that order, for callers that keep no more: cheaper than the whole order.
std::vector<int32_t> rankFirst(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                               size_t atMost);
std::vector<int32_t> rankFirst(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                               size_t atMost, uint32_t now);

// The first atMost ids of rankFirst(run(query)) and how many ids run() finds: for a listing that
// shows no more, without a list of every id where the index is scanned in pieces. Nothing when
// `cancelled` asked to stop, which it is asked as in run(). The total is told exactly up to
// `countedUpTo`; past it, it may be any number from countedUpTo to how many there are, which lets
// a caller that needs only to know whether there are that many have the scan stop before it has
// seen every match.
struct Head {
    std::vector<int32_t> ids;
    size_t total = 0;
};
std::optional<Head> runHead(const SearchQuery& query, const FileIndex& index, const StopToken& cancelled,
                            size_t atMost);
std::optional<Head> runHead(const SearchQuery& query, const FileIndex& index, const StopToken& cancelled, size_t atMost,
                            uint32_t now, size_t countedUpTo = SIZE_MAX);

// runHead() of the live index, read in stretches as runInStretches() reads it, keeping only the head
// of the ranking from one stretch to the next: the ids are those of the index as the last stretch
// finds it, ranked by what each entry was when it was scanned (an entry kept is ranked again after a
// writer, an entry left out keeps the place it had), and the count is of the matches scanned, as
// runHead() tells it. Nothing when `cancelled` asked to stop, which is asked as in runInStretches().
std::optional<Head> runHeadInStretches(const SearchQuery& query, const GuardedIndex& index, const StopToken& cancelled,
                                       size_t atMost, size_t countedUpTo = SIZE_MAX);

// How many ids runInStretches() finds, counted without a list of them all, read in stretches as it
// reads them (a writer in between has the count start again): the ids themselves too, ascending,
// where there are no more than `listedAtMost`, unless the scan counted some without listing them.
// Nothing when `cancelled` asked to stop, which is asked as in runInStretches().
struct Count {
    size_t total = 0;
    std::optional<std::vector<int32_t>> ids;
};
std::optional<Count> countInStretches(const SearchQuery& query, const GuardedIndex& index, const StopToken& cancelled,
                                      size_t listedAtMost);

// Column order: "size", "date", "folder", else the name, with ties in the tie order in both
// directions. More than 300,000 ids are not sorted by folder.
std::vector<int32_t> sort(const std::vector<int32_t>& ids, std::string_view key, bool ascending,
                          const FileIndex& index);

}  // namespace zarvo::SearchEngine
