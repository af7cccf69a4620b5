#include <algorithm>
#include <utility>

#include "index/FileIndex.h"
#include "platform/Text.h"

namespace zarvo {

namespace {

constexpr size_t dirCacheLimit = 50'000;

// A folder whose lookups walk this many children gets a table of them by name.
constexpr size_t largeFolder = 1024;

size_t slotOf(std::string_view name, size_t mask) {
    return static_cast<size_t>((fnv1a64(name) * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
}

}  // namespace

std::string FileIndex::path(int64_t id) const {
    // "/" never belongs to a multi-byte sequence, so repairing the joined path repairs each name.
    return repairedUtf8(pathBytes(id));
}

std::string FileIndex::pathBytes(int64_t id) const {
    if (!hasEntry(id)) return "/";
    std::vector<int32_t> chain;
    for (int32_t at = static_cast<int32_t>(id); parentOf(at) >= 0; at = parentOf(at)) {
        chain.push_back(at);
    }
    if (chain.empty()) return "/";
    std::string bytes;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        bytes.push_back('/');
        bytes.append(name(*it));
    }
    return bytes;
}

std::string FileIndex::lowerPath(int64_t id) const {
    std::string bytes;
    if (!hasEntry(id)) return bytes;
    std::vector<int32_t> chain;
    for (int32_t at = static_cast<int32_t>(id); parentOf(at) >= 0; at = parentOf(at)) {
        chain.push_back(at);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        bytes.push_back('/');
        bytes.append(lowerName(*it));
    }
    return bytes;
}

std::optional<int32_t> FileIndex::cachedFolder(std::string_view folderPath) const {
    const auto found = dirCache_.find(folderPath);
    if (found == dirCache_.end()) return std::nullopt;
    const int32_t id = found->second;
    if (!hasEntry(id) || isDeleted(id)) return std::nullopt;
    return id;
}

std::optional<int32_t> FileIndex::lookup(std::string_view fullPath) const {
    if (count() == 0) return std::nullopt;
    std::lock_guard guard(cacheLock_.mutex);

    // Climb to the nearest known folder (the root or a cached one), then descend name by name,
    // without recursion so that a path of many components cannot exhaust the stack.
    struct Step {
        std::string_view path;
        std::string_view name;
    };
    std::vector<Step> steps;
    std::string_view at = fullPath;
    int32_t id = 0;
    for (;;) {
        if (at.empty() || at == "/") break;
        if (const auto cached = cachedFolder(at)) {
            id = *cached;
            break;
        }
        std::string_view trimmed = at;
        while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
        const size_t slash = trimmed.rfind('/');
        std::string_view component = trimmed;
        std::string_view parentPath;
        if (slash != std::string_view::npos) {
            component = trimmed.substr(slash + 1);
            parentPath = slash == 0 ? std::string_view("/") : trimmed.substr(0, slash);
        }
        if (parentPath == at) return std::nullopt;
        steps.push_back({at, component});
        at = parentPath;
    }

    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const auto found = childForLookup(id, step->name);
        if (!found) return std::nullopt;
        id = *found;
        if (isFolder(id)) {
            if (dirCache_.size() > dirCacheLimit) dirCache_.clear();
            dirCache_.insert_or_assign(std::string(step->path), id);
        }
    }
    return id;
}

std::optional<int32_t> FileIndex::child(int32_t of, std::string_view named) const {
    std::lock_guard guard(cacheLock_.mutex);
    return childFromCaches(of, named);
}

std::optional<int32_t> FileIndex::childFromCaches(int32_t of, std::string_view named) const {
    if (!childTables_.empty()) {
        const auto table = childTables_.find(of);
        int32_t found = -1;
        if (table != childTables_.end()) {
            switch (findInTable(table->second, named, found)) {
                case TableAnswer::found: return found;
                case TableAnswer::absent: return std::nullopt;
                case TableAnswer::unsure: break;
            }
        }
    }
    for (int32_t at = firstChildOf(of); at >= 0; at = nextChildOf(of, at)) {
        if (name(at) == named) return at;
    }
    return std::nullopt;
}

// A lookup builds the table of a large folder the first time it has to walk its children, and
// builds it again when a removed child of a shared name makes its answer unsure.
std::optional<int32_t> FileIndex::childForLookup(int32_t of, std::string_view named) const {
    const auto table = childTables_.find(of);
    if (table != childTables_.end()) {
        int32_t found = -1;
        TableAnswer answer = findInTable(table->second, named, found);
        if (answer == TableAnswer::unsure) {
            buildChildTable(of);
            answer = findInTable(childTables_.at(of), named, found);
        }
        if (answer == TableAnswer::found) return found;
        if (answer == TableAnswer::absent) return std::nullopt;
        return childFromCaches(of, named);
    }
    size_t walked = 0;
    for (int32_t at = firstChildOf(of); at >= 0; at = nextChildOf(of, at)) {
        if (++walked >= largeFolder) {
            buildChildTable(of);
            return childFromCaches(of, named);
        }
        if (name(at) == named) return at;
    }
    return std::nullopt;
}

FileIndex::TableAnswer FileIndex::findInTable(const ChildTable& table, std::string_view named, int32_t& found) const {
    const size_t mask = table.slots.size() - 1;
    for (size_t i = slotOf(named, mask);; i = (i + 1) & mask) {
        const int32_t id = table.slots[i];
        if (id < 0) return TableAnswer::absent;
        if (name(id) != named) continue;
        // The newest child of that name was removed: only where two children shared a name can
        // an older one still be in the list.
        if (isDeleted(id)) return table.sharedNames ? TableAnswer::unsure : TableAnswer::absent;
        found = id;
        return TableAnswer::found;
    }
}

void FileIndex::placeInTable(ChildTable& table, int32_t id, bool replaceSameName) const {
    const size_t mask = table.slots.size() - 1;
    const std::string_view named = name(id);
    for (size_t i = slotOf(named, mask);; i = (i + 1) & mask) {
        int32_t& slot = table.slots[i];
        if (slot < 0) {
            slot = id;
            ++table.used;
            return;
        }
        if (name(slot) == named) {
            if (!isDeleted(slot)) table.sharedNames = true;
            if (replaceSameName) slot = id;
            return;
        }
    }
}

void FileIndex::buildChildTable(int32_t of) const {
    size_t children = 0;
    for (int32_t at = firstChildOf(of); at >= 0; at = nextChildOf(of, at)) ++children;
    ChildTable table;
    size_t slots = 16;
    while (slots < 2 * children) slots *= 2;
    table.slots.assign(slots, -1);
    // Newest first, so each name keeps its newest child.
    for (int32_t at = firstChildOf(of); at >= 0; at = nextChildOf(of, at)) placeInTable(table, at, false);
    childTables_.insert_or_assign(of, std::move(table));
}

std::vector<int32_t> FileIndex::children(int32_t of) const {
    std::vector<int32_t> ids;
    for (int32_t at = firstChildOf(of); at >= 0; at = nextChildOf(of, at)) {
        ids.push_back(at);
    }
    return ids;
}

uint32_t FileIndex::nameCount(int64_t id) const {
    if (!namesCounted_ && searchedOnce) return nameCounts({static_cast<int32_t>(id)}).front();
    countNamesOnce();
    const uint32_t counted = nameCounts_.get(fnv1a64(lowerName(id)));
    return counted == 0 ? 1 : counted;
}

// Offsets grow about evenly with ids, so a guess from the last offset lands near the answer: steps
// that double from the guess bracket it, and halvings find it between them. On a mapped index each
// read of a far offset can cost a page of the file, where halvings from the ends would cost twenty.
int32_t FileIndex::indexForLowerOffset(size_t offset) const {
    const auto n = static_cast<int64_t>(count());
    const auto at = [&](int64_t id) { return size_t{lowerOff[static_cast<size_t>(id)]}; };
    if (n == 0 || offset < at(0)) return 0;
    const size_t last = at(n - 1);
    if (offset >= last) return static_cast<int32_t>(n - 1);
    const double share = static_cast<double>(offset) / static_cast<double>(last);
    const int64_t guess = std::clamp(static_cast<int64_t>(share * static_cast<double>(n - 1)), int64_t{0}, n - 1);
    int64_t low = guess;  // at(low) <= offset < at(high), at(0) <= offset < at(n - 1) to start with
    int64_t high = guess;
    constexpr int64_t firstStep = 64;
    if (at(guess) <= offset) {
        for (int64_t step = firstStep; offset >= at(high = std::min(low + step, n - 1)); step *= 2) low = high;
    } else {
        for (int64_t step = firstStep; offset < at(low = std::max(high - step, int64_t{0})); step *= 2) high = low;
    }
    while (high - low > 1) {
        const int64_t mid = low + (high - low) / 2;
        (at(mid) <= offset ? low : high) = mid;
    }
    return static_cast<int32_t>(low);
}

// Hits come in ascending order and, for a frequent needle, mostly in one of the next few names;
// look there first, then in strides growing from there, and only then search between two strides:
// a hit some way on costs a few steps near the last one, not a search of the whole offset table.
int32_t FileIndex::indexForLowerOffset(size_t offset, int32_t previous) const {
    const auto entries = static_cast<int32_t>(count());
    int32_t id = previous + 1;
    for (int32_t tries = 0; id < entries && tries < 8; ++id, ++tries) {
        if (id + 1 == entries || lowerOff[static_cast<size_t>(id) + 1] > offset) return id;
    }
    if (id >= entries) return entries - 1;
    // lowerOff[id] <= offset; find the first entry past it that starts beyond the offset.
    int64_t low = id, stride = 16;
    int64_t high = low + stride;
    while (high < entries && lowerOff[static_cast<size_t>(high)] <= offset) {
        low = high;
        stride *= 2;
        high = low + stride;
    }
    const auto begin = lowerOff.begin();
    const auto past =
        std::upper_bound(begin + low, begin + std::min<int64_t>(high, entries), static_cast<uint32_t>(offset));
    return static_cast<int32_t>(past - begin) - 1;
}

void FileIndex::remove(int32_t id) {
    const auto at = static_cast<size_t>(id);
    const int32_t up = parent[at];
    if (up >= 0) {
        int32_t& head = firstChild[static_cast<size_t>(up)];
        if (head == id) {
            head = nextSibling[at];
        } else {
            for (int32_t sibling = head; sibling >= 0; sibling = nextSibling[static_cast<size_t>(sibling)]) {
                if (nextSibling[static_cast<size_t>(sibling)] == id) {
                    nextSibling[static_cast<size_t>(sibling)] = nextSibling[at];
                    break;
                }
            }
        }
    }
    nextSibling[at] = -1;

    std::vector<int32_t> stack{id};
    while (!stack.empty()) {
        const auto visit = static_cast<size_t>(stack.back());
        stack.pop_back();
        if (!(flags[visit] & EntryFlag::deleted)) {
            flags[visit] |= EntryFlag::deleted;
            ++deletedCount;
        }
        if (!childTables_.empty()) childTables_.erase(static_cast<int32_t>(visit));
        for (int32_t c = firstChild[visit]; c >= 0; c = nextSibling[static_cast<size_t>(c)]) stack.push_back(c);
        firstChild[visit] = -1;
    }
}

int32_t FileIndex::appendCopy(const FileIndex& from, int64_t id, int32_t under) {
    const auto at = static_cast<size_t>(id);
    return appendEntry(from.name(id), under, from.flags[at] & EntryFlag::folder, from.flags[at] & EntryFlag::link,
                       from.size[at], from.mtime[at], true);
}

void FileIndex::graft(const FileIndex& other, int32_t under, bool includeRoot, int32_t from) {
    if (!other.hasEntry(from)) return;
    // Entries before `from` are never below it: a parent comes before its children.
    std::vector<int32_t> mapped(other.count(), -1);
    mapped[static_cast<size_t>(from)] = includeRoot ? appendCopy(other, from, under) : under;
    for (size_t i = static_cast<size_t>(from) + 1; i < other.count(); ++i) {
        if (other.flags[i] & EntryFlag::deleted) continue;
        const int32_t otherParent = other.parent[i];
        if (otherParent < 0 || static_cast<size_t>(otherParent) >= i) continue;
        const int32_t newParent = mapped[static_cast<size_t>(otherParent)];
        if (newParent < 0) continue;
        if (lean && contentsSkipped(newParent)) continue;
        mapped[i] = appendCopy(other, static_cast<int64_t>(i), newParent);
    }
}

FileIndex FileIndex::compacted() const {
    FileIndex out;
    out.lean = lean;
    if (count() == 0) return out;

    const auto live = static_cast<size_t>(static_cast<int64_t>(count()) - deletedCount) + 1024;
    out.reserveArrays(live);
    // The survivors' names never need more room than the names held now.
    out.names.reserve(names.size());
    out.lower.reserve(lower.size());

    // Names are counted in one pass at the end, which is much faster than one count per append.
    // A lower-case name depends on the name alone, so it is copied rather than folded again.
    const auto copyOf = [&](int32_t id, int32_t under) {
        const auto at = static_cast<size_t>(id);
        return out.appendEntry(name(id), lowerName(id), under, flags[at] & EntryFlag::folder,
                               flags[at] & EntryFlag::link, size[at], mtime[at], false);
    };
    const int32_t newRoot = copyOf(0, -1);
    std::vector<std::pair<int32_t, int32_t>> stack{{0, newRoot}};
    // A folder's children are gathered before they are copied, and what the copies read of each is
    // fetched for all of them at once: in the order of the walk the entries lie far apart, and
    // copied one by one each would wait for its own cache misses in turn.
    std::vector<int32_t> children;
    while (!stack.empty()) {
        const auto [oldFolder, newFolder] = stack.back();
        stack.pop_back();
        children.clear();
        for (int32_t c = firstChildOf(oldFolder); c >= 0; c = nextChildOf(oldFolder, c)) {
            const auto at = static_cast<size_t>(c);
            children.push_back(c);
            flags.prefetch(at);
            nameOff.prefetch(at);
            lowerOff.prefetch(at);
            size.prefetch(at);
            mtime.prefetch(at);
            firstChild.prefetch(at);
        }
        for (const int32_t c : children) {
            __builtin_prefetch(names.data() + nameOff[static_cast<size_t>(c)]);
            __builtin_prefetch(lower.data() + lowerOff[static_cast<size_t>(c)]);
        }
        for (const int32_t c : children) {
            if (isDeleted(c)) continue;
            const int32_t copy = copyOf(c, newFolder);
            if (firstChild[static_cast<size_t>(c)] >= 0 && !(out.lean && out.contentsSkipped(copy))) {
                stack.emplace_back(c, copy);
            }
        }
    }
    // Counted only when the source's are: a loaded index is compacted before any search asks.
    if (namesCounted_) out.countNames();
    return out;
}

}  // namespace zarvo
