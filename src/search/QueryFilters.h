#pragma once
// Every test of a query except its must terms, for one entry at a time. Built once per search: the
// scope paths are looked up here, not per entry. The caller holds the index lock from construction
// to the last pass(), and one thread at a time uses it: pass() remembers which folders lie inside
// the scope.

#include <array>
#include <cstdint>
#include <unordered_set>

#include <optional>
#include <vector>

#include "index/FileIndex.h"
#include "platform/StopToken.h"
#include "search/SearchQuery.h"

namespace zarvo {

class QueryFilters {
public:
    QueryFilters(const SearchQuery& query, const FileIndex& index);

    SearchQuery query;  // only its terms may change after construction
    std::unordered_set<int32_t> scope;  // folders that results must lie below; empty: no scope
    bool impossible = false;  // scope paths were given and none is in the index
    // The time-limit calls of the query's regular expressions so far, across the scans of one search.
    size_t regexCalls = 0;

    // `lower` is index.lower.data(). A negated regex that gives up (time limit, `cancelled`) is
    // no match, so it does not reject the entry. Most queries test only the entry's flags, here in
    // the caller's code: a large listing asks this of every match.
    bool pass(int64_t id, const FileIndex& index, const char* lower, const StopToken& cancelled = {}) const {
        if (!flagsAlone_) return passEveryTest(id, index, lower, cancelled);
        if (id <= 0 || static_cast<size_t>(id) >= index.count()) return false;
        return passFlags(index.flags[static_cast<size_t>(id)]);
    }
    // pass() of an entry with these flags, for filters that test the flags alone.
    bool passFlags(uint8_t flags) const {
        return !(flags & EntryFlag::deleted) && !((flags & EntryFlag::noisy) && query.excludeNoisy);
    }

    // Whether pass() tests nothing but an entry's flags.
    bool testsFlagsAlone() const { return flagsAlone_; }
    // The entries from `begin` up to, not including, `end` that pass() turns down; for filters that
    // test the flags alone, found from the flags eight at a time.
    std::vector<int32_t> turnedDown(const FileIndex& index, int32_t begin, int32_t end) const;

    // The entries below the scope folders, as bits by id, found through the folders' children: for a
    // small scope, fewer entries to test than a scan of every one. Nothing without a scope, or once
    // the walk has visited more than `most` entries.
    std::optional<std::vector<uint64_t>> entriesInScope(const FileIndex& index, size_t most) const;

private:
    bool passEveryTest(int64_t id, const FileIndex& index, const char* lower, const StopToken& cancelled) const;
    bool hasWantedExtension(std::string_view lowerName) const;

    // Whether the folder, or a folder above it, is in the scope.
    bool insideScope(int32_t folder, const FileIndex& index) const;

    // Per entry id: 0 not known yet, else whether it lies inside the scope (insideScope), so that
    // a scan of every entry walks each folder's chain once, not once for every entry below it.
    mutable std::vector<uint8_t> inside_;
    mutable std::vector<int32_t> chain_;
    bool flagsAlone_ = false;  // the query's only tests are of the entry's flags
    // Whether some wanted extension ends in that byte ('.' for the empty one): most names end in
    // none, and are turned down before their extension is looked for.
    std::array<bool, 256> extensionEnds_{};
};

}  // namespace zarvo
