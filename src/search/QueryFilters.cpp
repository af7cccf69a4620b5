/*
 * Decides for one entry at a time whether it meets a query's conditions other than its must terms.
 * The constructor resolves the scope to folder ids and notes whether the flags alone settle the
 * answer; if not, pass() goes through passEveryTest(). Scope is tested in two directions:
 * insideScope() climbs from an entry's folder and remembers the answers, while entriesInScope()
 * walks down from the scope folders and marks what it meets. The remembered answers are tied to
 * the index by its entry count alone, so the index must not change while one object is in use.
 */
#include "search/QueryFilters.h"

#include <algorithm>
#include <cstring>

#include "search/SearchEngine.h"

namespace zarvo {

QueryFilters::QueryFilters(const SearchQuery& searchQuery, const FileIndex& index) : query(searchQuery) {
    for (const std::string& path : query.scopePaths) {
        if (const auto id = index.lookup(path)) scope.insert(*id);
    }
    scope.insert(query.scopeIds.begin(), query.scopeIds.end());
    // An empty scope otherwise means no scope, so without this a search below a folder that is not
    // indexed would return entries from everywhere. One path or id that is found is enough to
    // search.
    impossible = !query.scopePaths.empty() && scope.empty();
    for (const std::string& ext : query.exts)
        extensionEnds_[static_cast<unsigned char>(ext.empty() ? '.' : ext.back())] = true;
    // Any test added to passEveryTest() must be ruled out here too, or pass() will skip it. The
    // noisy setting is absent because passFlags() handles it; folders-only and files-only are
    // listed because passFlags() does not look at the folder flag.
    flagsAlone_ = !impossible && scope.empty() && query.exts.empty() && query.mustNot.empty() &&
                  query.scopeWords.empty() && !query.foldersOnly && !query.filesOnly && !query.minMtime &&
                  !query.maxMtime;
}

namespace {

// The bytes after the last dot, unless that dot is the name's first byte (.bashrc has none).
std::optional<std::string_view> extensionOf(std::string_view lowerName) {
    // "a.tar.gz" gives "gz" and "readme." gives an empty extension, which a query can ask for;
    // ".bashrc" gives none.
    const size_t dot = lowerName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return lowerName.substr(dot + 1);
}

}  // namespace

// The last byte can only rule a name out. With "pdf" wanted, "notes.txt" fails on its 't', while
// "pdf" itself ends in 'f' and fails later for want of a dot.
bool QueryFilters::hasWantedExtension(std::string_view lowerName) const {
    if (lowerName.empty() || !extensionEnds_[static_cast<unsigned char>(lowerName.back())]) return false;
    const auto extension = extensionOf(lowerName);
    return extension && std::find(query.exts.begin(), query.exts.end(), *extension) != query.exts.end();
}

// With folder 5 in the scope and the chain 9, 7, 5, asking for 9 passes 9 and 7, finds 5 inside
// and marks both inside; a later question about 7 ends at its first step. A chain that runs out
// above the root is outside, and is remembered as such.
bool QueryFilters::insideScope(int32_t folder, const FileIndex& index) const {
    constexpr uint8_t unknown = 0, inside = 1, outside = 2;
    if (inside_.size() != index.count()) {
        inside_.assign(index.count(), unknown);
        for (const int32_t each : scope) {
            if (each >= 0 && static_cast<size_t>(each) < inside_.size()) inside_[static_cast<size_t>(each)] = inside;
        }
    }
    chain_.clear();
    uint8_t found = outside;
    // Bounded by the entry count, so that a damaged parent chain cannot loop forever.
    size_t steps = index.count();
    for (int32_t up = folder; up >= 0 && static_cast<size_t>(up) < inside_.size() && steps > 0;
         up = index.parentOf(up), --steps) {
        if (inside_[static_cast<size_t>(up)] != unknown) {
            found = inside_[static_cast<size_t>(up)];
            break;
        }
        chain_.push_back(up);
    }
    for (const int32_t each : chain_) inside_[static_cast<size_t>(each)] = found;
    return found == inside;
}

// A scope folder is not marked itself unless it lies below another one. Only the place is tested,
// so marked entries still need pass().
std::optional<std::vector<uint64_t>> QueryFilters::entriesInScope(const FileIndex& index, size_t most) const {
    if (scope.empty()) return std::nullopt;
    const size_t count = index.count();
    std::vector<uint64_t> bits((count + 63) / 64);
    const auto marked = [&](size_t id) { return (bits[id / 64] >> (id % 64) & 1) != 0; };
    std::vector<int32_t> folders;
    size_t visits = 0;
    for (const int32_t top : scope) {
        // A scope folder below another that was walked already has been walked with it.
        if (top < 0 || static_cast<size_t>(top) >= count || marked(static_cast<size_t>(top))) continue;
        folders.push_back(top);
        while (!folders.empty()) {
            const int32_t folder = folders.back();
            folders.pop_back();
            for (int32_t child = index.firstChildOf(folder); child >= 0; child = index.nextChildOf(folder, child)) {
                const auto at = static_cast<size_t>(child);
                // Counted before the marked test, so entries met twice count twice and a damaged
                // sibling chain that loops still ends. With most at 100, the 101st visit gives up.
                if (++visits > most || at >= count) return std::nullopt;
                if (marked(at)) continue;
                bits[at / 64] |= uint64_t{1} << (at % 64);
                if (index.firstChild[at] >= 0) folders.push_back(child);
            }
        }
    }
    return bits;
}

// The ids come out in ascending order. From 0 to 20 the steps cover 0-7, 8-15 and 16-19; the first
// is tested singly because it holds the root.
std::vector<int32_t> QueryFilters::turnedDown(const FileIndex& index, int32_t begin, int32_t end) const {
    std::vector<int32_t> ids;
    const uint8_t* flags = index.flags.data();
    // Of filters that test the flags alone, eight entries none of which holds a flag that pass()
    // looks at pass, unless the root is one of them.
    uint64_t looked = 0;
    std::memset(&looked, EntryFlag::deleted | EntryFlag::noisy, sizeof looked);
    for (int32_t id = begin; id < end;) {
        const int32_t step = std::min(end - id, 8);
        uint64_t eight = 0;
        // A last step shorter than eight copies just its own flags; the other bytes stay zero and
        // count as entries without flags.
        std::memcpy(&eight, flags + id, static_cast<size_t>(step));
        if (!flagsAlone_ || (eight & looked) != 0 || id <= 0) {
            for (int32_t each = id; each < id + step; ++each)
                if (!pass(each, index, index.lower.data())) ids.push_back(each);
        }
        id += step;
    }
    return ids;
}

// Flags and times come first, as they cost one array read each; the terms, the climb to the scope
// and the building of a path wait until the cheap tests have passed. Both time bounds are
// inclusive.
bool QueryFilters::passEveryTest(int64_t id, const FileIndex& index, const char* lower,
                                 const StopToken& cancelled) const {
    if (id <= 0 || static_cast<size_t>(id) >= index.count() || impossible) return false;
    const auto at = static_cast<size_t>(id);
    const uint8_t flags = index.flags[at];
    if (flags & EntryFlag::deleted) return false;
    if ((flags & EntryFlag::noisy) && query.excludeNoisy) return false;
    if (query.foldersOnly && !(flags & EntryFlag::folder)) return false;
    if (query.filesOnly && (flags & EntryFlag::folder)) return false;
    if (query.minMtime && index.mtime[at] < *query.minMtime) return false;
    if (query.maxMtime && index.mtime[at] > *query.maxMtime) return false;

    if (!query.exts.empty() && !hasWantedExtension(index.lowerName(id))) return false;
    for (const SearchQuery::Term& term : query.mustNot) {
        if (SearchEngine::match(term, id, index, lower, cancelled)) return false;
    }
    // The climb starts at the parent, so a scope folder is not a result of its own search.
    if (!scope.empty() && !insideScope(index.parentOf(id), index)) return false;
    // Every word must occur somewhere in the folder's path, in any order and also inside a longer
    // name. The entry's own name does not count, and an entry without a parent fails.
    if (!query.scopeWords.empty()) {
        const int32_t folder = index.parentOf(id);
        if (folder < 0) return false;
        const std::string folderPath = index.lowerPath(folder);
        for (const std::string& word : query.scopeWords) {
            if (folderPath.find(word) == std::string::npos) return false;
        }
    }
    return true;
}

}  // namespace zarvo
