#pragma once
// The order of the names most likely meant first. Each match gets a key of 64 bits whose ranking's
// own bits lie above those of the tie order (search/TieOrder.h); a listing that shows only the first
// few keeps the head of that order while its scan goes on, rather than a list of every match.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/FileIndex.h"
#include "search/SearchQuery.h"
#include "search/TieOrder.h"

namespace zarvo::Ranking {

// The first atMost ids in rank order; SIZE_MAX for all of them.
std::vector<int32_t> firstByRank(const std::vector<int32_t>& ids, const SearchQuery& query, const FileIndex& index,
                                 uint32_t now, size_t atMost);

// A listing of at most this many ids is kept while scanning; longer ones rank the whole list.
inline constexpr size_t headsKeptWhileScanning = 4096;

// An entry as its key is made of it, read from a note of the index, with its hash in the tie order.
struct Entry {
    int32_t id;
    std::string_view lowerName;
    uint8_t flags;
    uint32_t mtime;
    uint64_t tieHash;
};

// The head of the ranking of a scan's matches, kept as the scan goes: of the matches' partial keys
// (commonness left out, the tie order's hash made only for those that may still make the head),
// the smallest few, and a bound that every key left out is above. A scan in pieces side by side
// gives each piece its own Piece and adds them all.
class Head {
public:
    Head(const SearchQuery& query, const FileIndex& index, size_t atMost, uint32_t now);
    Head(const Head&) = delete;
    Head& operator=(const Head&) = delete;

    class Piece {
    public:
        // A match, with the first place of the scan's needle in its lower-case name, or npos.
        void offer(int32_t id, size_t place) {
            ++total_;
            consider(id, place);
        }
        // Matches counted without an offer, each one that offer() would have passed over.
        void addMatches(size_t count) { total_ += count; }
        // A match counted by addMatches(), offered.
        void consider(int32_t id, size_t place);
        // The same of a match whose facts and hash the caller has read (from a note of the index).
        void offer(const Entry& entry, size_t place);
        // Whether a match may still be kept whose needle's first place follows a letter, a digit or
        // a byte past ASCII in its name: once none may, the others alone need to be offered.
        bool takesMatchesInsideWords() const;

    private:
        friend class Head;
        explicit Piece(const Head& head) : head_(&head), leftOutAbove_(head.leftOutAbove_) {}
        uint64_t matchedAt(std::string_view name, size_t place) const;
        void keep(uint64_t key);

        const Head* head_;
        size_t total_ = 0;
        std::vector<uint64_t> kept_;
        uint64_t leftOutAbove_;
    };

    // A piece that keeps only what may still come before the keys kept so far.
    Piece piece() const { return Piece(*this); }
    void add(Piece piece);

    // How many matches the pieces were offered.
    size_t total() const { return total_; }
    // Whether the keys kept still name every entry of the index, which may have grown since.
    bool fits(const FileIndex& index) const { return packed_.fits(index); }
    // After a writer held the index: removed entries go, and the kept keys are made again, as an
    // entry's time changes in place. An entry left out keeps the place it had when it was scanned.
    void refresh();
    // The first atMost ids; nothing when the kept keys cannot tell them (the caller ranks the
    // whole list then). Asked once, at the end.
    std::optional<std::vector<int32_t>> first();
    // The same while the entries of this age (RankBuckets::age) and older were not offered: nothing
    // unless the first atMost come before every key such an entry can have. May be asked again
    // after more offers.
    std::optional<std::vector<int32_t>> firstBeforeAge(uint64_t age) const;

private:
    uint64_t partialKey(int32_t id, uint64_t matched) const;
    void trim();
    // The first atMost of these keys, once their commonness is added, when they all come before
    // `bound`, which has no bits of the tie order.
    std::optional<std::vector<int32_t>> firstOf(std::vector<uint64_t>& keys, uint64_t bound) const;

    const FileIndex& index_;
    std::optional<std::vector<std::string>> spellings_;
    bool placed_ = false;  // the one spelling ranked is the scan's needle, whose place the scan finds
    uint32_t now_;
    size_t atMost_;
    size_t m_;  // kept: m_ keys at least, twice as many at most
    TieOrder::PackedKeys packed_;
    size_t total_ = 0;
    std::vector<uint64_t> kept_;
    uint64_t leftOutAbove_ = UINT64_MAX;  // nothing left out
};

}  // namespace zarvo::Ranking
