#include <utility>

#include "index/FileIndex.h"
#include "platform/Text.h"

namespace zarvo {

namespace {

constexpr size_t dirCacheLimit = 50'000;

}  // namespace

std::string FileIndex::path(int64_t id) const {
    if (id < 0 || static_cast<size_t>(id) >= count()) return "/";
    std::vector<int32_t> chain;
    for (int32_t at = static_cast<int32_t>(id); parent[static_cast<size_t>(at)] >= 0; at = parent[static_cast<size_t>(at)]) {
        chain.push_back(at);
    }
    if (chain.empty()) return "/";
    std::string bytes;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        bytes.push_back('/');
        bytes.append(name(*it));
    }
    // "/" never belongs to a multi-byte sequence, so repairing the joined path repairs each name.
    return repairedUtf8(bytes);
}

std::string FileIndex::lowerPath(int64_t id) const {
    std::string bytes;
    if (id < 0 || static_cast<size_t>(id) >= count()) return bytes;
    std::vector<int32_t> chain;
    for (int32_t at = static_cast<int32_t>(id); parent[static_cast<size_t>(at)] >= 0; at = parent[static_cast<size_t>(at)]) {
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
    if (id < 0 || static_cast<size_t>(id) >= count() || isDeleted(id)) return std::nullopt;
    return id;
}

std::optional<int32_t> FileIndex::lookup(std::string_view fullPath) {
    if (count() == 0) return std::nullopt;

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
        const auto found = child(id, step->name);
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
    for (int32_t at = firstChild[static_cast<size_t>(of)]; at >= 0; at = nextSibling[static_cast<size_t>(at)]) {
        if (name(at) == named) return at;
    }
    return std::nullopt;
}

std::vector<int32_t> FileIndex::children(int32_t of) const {
    std::vector<int32_t> ids;
    for (int32_t at = firstChild[static_cast<size_t>(of)]; at >= 0; at = nextSibling[static_cast<size_t>(at)]) {
        ids.push_back(at);
    }
    return ids;
}

uint32_t FileIndex::nameCount(int64_t id) const {
    const uint32_t counted = nameCounts_.get(fnv1a64(lowerName(id)));
    return counted == 0 ? 1 : counted;
}

int32_t FileIndex::indexForLowerOffset(size_t offset) const {
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(count()) - 1;
    while (low < high) {
        const int64_t mid = (low + high + 1) / 2;
        if (offset < lowerOff[static_cast<size_t>(mid)]) high = mid - 1;
        else low = mid;
    }
    return static_cast<int32_t>(low);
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
        for (int32_t c = firstChild[visit]; c >= 0; c = nextSibling[static_cast<size_t>(c)]) stack.push_back(c);
        firstChild[visit] = -1;
    }
}

int32_t FileIndex::appendCopy(const FileIndex& from, int64_t id, int32_t under) {
    const auto at = static_cast<size_t>(id);
    return appendEntry(from.name(id), under, from.flags[at] & EntryFlag::folder, from.flags[at] & EntryFlag::link,
                       from.size[at], from.mtime[at], true);
}

void FileIndex::graft(const FileIndex& other, int32_t under, bool includeRoot) {
    if (other.count() == 0) return;
    std::vector<int32_t> mapped(other.count(), -1);
    mapped[0] = includeRoot ? appendCopy(other, 0, under) : under;
    for (size_t i = 1; i < other.count(); ++i) {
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
    out.reserveEntries(live);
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
    while (!stack.empty()) {
        const auto [oldFolder, newFolder] = stack.back();
        stack.pop_back();
        for (int32_t c = firstChild[static_cast<size_t>(oldFolder)]; c >= 0; c = nextSibling[static_cast<size_t>(c)]) {
            if (isDeleted(c)) continue;
            const int32_t copy = copyOf(c, newFolder);
            if (firstChild[static_cast<size_t>(c)] >= 0 && !(out.lean && out.contentsSkipped(copy))) {
                stack.emplace_back(c, copy);
            }
        }
    }
    out.countAllNames();
    return out;
}

}  // namespace zarvo
