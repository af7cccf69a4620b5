#include "index/FileIndex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "index/LivePaths.h"
#include "index/NameCountNote.h"
#include "platform/DeveloperSwitches.h"
#include "platform/ParallelChunks.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace zarvo {

namespace {

// The word tables compare names as stored, so "library" is not "Library".
constexpr std::array<std::string_view, 6> noisyNames = {
    "Library", "node_modules", "DerivedData", "Caches", "__pycache__", "Pods",
};

// Only directly inside a root; the Linux top-level system folders sit beside the macOS ones.
constexpr std::array<std::string_view, 22> rootNoisyNames = {
    "System",  "private", "usr",   "bin",   "sbin",   "opt",  "cores", "etc",  "var",  "tmp",        "dev",
    "Library", "lib",     "lib32", "lib64", "libx32", "boot", "srv",   "snap", "root", "lost+found", "mnt",
};

// Compared with the lower-case name.
constexpr std::array<std::string_view, 7> copyFolderNames = {
    "_dist", "dist", "_site", "build", "builds", "out", ".next",
};

constexpr std::array<std::string_view, 15> bundleSuffixes = {
    ".app",          ".framework", ".bundle",        ".photoslibrary", ".plugin",    ".kext", ".appex",     ".xpc",
    ".musiclibrary", ".tvlibrary", ".imovielibrary", ".fcpbundle",     ".xcarchive", ".pkg",  ".lrlibrary",
};

// No name in the tables is longer, so longer names skip the set lookups.
constexpr size_t longestTableName = 16;

// The folder that holds the home folders: /Users on macOS, /home on Linux.
constexpr std::array<std::string_view, 2> homeParentNames = {"Users", "home"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view text) {
    return std::find(table.begin(), table.end(), text) != table.end();
}

bool isAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool isCopyFolderName(std::string_view lowerName) {
    return contains(copyFolderNames, lowerName) || lowerName.find("backup") != std::string_view::npos ||
           lowerName.find("archive") != std::string_view::npos;
}

bool isBundleName(std::string_view lowerName) {
    for (std::string_view suffix : bundleSuffixes) {
        if (suffix.size() < lowerName.size() && lowerName.ends_with(suffix)) return true;
    }
    return false;
}

std::string resolved(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ignored);
    return real.empty() ? path : real.string();
}

// The names on the way from the index's root (the process's, "/" unless tests give another) to
// the user's own home, links resolved; none when the home is not below that root. Read again
// whenever the home or the root changes.
const std::vector<std::string>& ownHomeNames() {
    struct Reading {
        bool done = false;
        std::string homeVariable, root;
        std::vector<std::string> names;
    };
    thread_local Reading reading;
    const std::optional<std::string>& switched = DeveloperSwitches::current().indexRoot;
    const std::string_view root = switched && !switched->empty() ? std::string_view(*switched) : "/";
    // Asked for every noisy folder of a walk: the usual answer costs no copy.
    const char* set = std::getenv("HOME");
    const std::string_view homeVariable = set ? set : "";
    if (reading.done && reading.homeVariable == homeVariable && reading.root == root) return reading.names;
    const auto inside = LivePaths::indexPath(resolved(std::string(root)), resolved(Paths::home()));
    reading = {true, std::string(homeVariable), std::string(root),
               inside ? LivePaths::components(*inside) : std::vector<std::string>{}};
    return reading.names;
}

}  // namespace

std::optional<std::string> FileIndex::ownHomePath() {
    const std::vector<std::string>& names = ownHomeNames();
    if (names.empty()) return std::nullopt;
    std::string path;
    for (const std::string& name : names) path += "/" + name;
    return path;
}

const std::set<std::string>& FileIndex::skipPaths() {
    // /home holds the home folders on Linux, so unlike the macOS automount point it is walked.
    static const auto& paths = *new std::set<std::string>{
        "/dev",  "/Volumes",        "/System/Volumes", "/net", "/private/var/vm",
        "/.vol", "/.MobileBackups", "/proc",           "/sys", "/run",
    };
    return paths;
}

void FileIndex::reserve(size_t entries) {
    reserveRoom(entries);
    nameCounts_.reserve(entries / 2);
}

void FileIndex::reserveRoom(size_t entries) {
    reserveArrays(entries);
    names.reserve(22 * entries);
    lower.reserve(23 * entries);
}

void FileIndex::reserveArrays(size_t entries) {
    parent.reserve(entries);
    firstChild.reserve(entries);
    nextSibling.reserve(entries);
    flags.reserve(entries);
    size.reserve(entries);
    mtime.reserve(entries);
    nameOff.reserve(entries);
    lowerOff.reserve(entries);
}

int32_t FileIndex::append(std::string_view entryName, int32_t parentId, bool dir, bool isLink, int64_t bytes,
                          uint32_t modified) {
    return appendEntry(entryName, parentId, dir, isLink, bytes, modified, true);
}

template <typename Bytes>
void FileIndex::appendLowerName(std::string_view entryName, Bytes& out) {
    if (isAscii(entryName)) {
        const size_t start = out.size();
        out.append(entryName);
        char* bytes = out.data();
        for (size_t i = start; i < out.size(); ++i) {
            if (bytes[i] >= 'A' && bytes[i] <= 'Z') bytes[i] = static_cast<char>(bytes[i] + ('a' - 'A'));
        }
    } else {
        out.append(normalisedLower(entryName));
    }
}
template void FileIndex::appendLowerName(std::string_view, std::string&);
template void FileIndex::appendLowerName(std::string_view, Column<char>&);

int32_t FileIndex::appendEntry(std::string_view entryName, int32_t parentId, bool dir, bool isLink, int64_t bytes,
                               uint32_t modified, bool countName) {
    const size_t lowerStart = lower.size();
    appendLowerName(entryName, lower);
    return appendFolded(entryName, lowerStart, parentId, dir, isLink, bytes, modified, countName);
}

int32_t FileIndex::appendEntry(std::string_view entryName, std::string_view lowerName, int32_t parentId, bool dir,
                               bool isLink, int64_t bytes, uint32_t modified, bool countName) {
    const size_t lowerStart = lower.size();
    lower.append(lowerName);
    return appendFolded(entryName, lowerStart, parentId, dir, isLink, bytes, modified, countName);
}

int32_t FileIndex::appendFolded(std::string_view entryName, size_t lowerStart, int32_t parentId, bool dir, bool isLink,
                                int64_t bytes, uint32_t modified, bool countName) {
    const std::string_view lowerName = std::string_view(lower).substr(lowerStart);
    if (countName && namesCounted_) nameCounts_.increment(fnv1a64(lowerName));
    // Before the name is in: the last entry's name ends where the buffer does.
    const uint8_t entryFlags = placedFlags(entryName, lowerName, parentId, dir, isLink);
    const size_t nameStart = names.size();
    names.append(entryName);
    lower.push_back('\0');
    return appendPlaced(nameStart, lowerStart, parentId, entryFlags, bytes, modified);
}

uint8_t FileIndex::placedFlags(std::string_view entryName, std::string_view lowerName, int32_t parentId, bool dir,
                               bool isLink) const {
    uint8_t entryFlags = (dir ? EntryFlag::folder : 0) | (isLink ? EntryFlag::link : 0);
    if (parentId < 0) return entryFlags;
    const uint8_t parentFlags = flags[static_cast<size_t>(parentId)];
    if (parentFlags & (EntryFlag::noisy | EntryFlag::bundle)) entryFlags |= EntryFlag::noisy;
    if (parentFlags & (EntryFlag::insideCopyFolder | EntryFlag::copyFolder)) entryFlags |= EntryFlag::insideCopyFolder;

    if (!entryName.empty() && entryName.front() == '.') {
        if (entryName != ".Trash") entryFlags |= EntryFlag::noisy;
    } else if (entryName.size() <= longestTableName) {
        // Table names are ASCII, so comparing the bytes is comparing the decoded text.
        if (contains(noisyNames, entryName)) {
            entryFlags |= EntryFlag::noisy;
        } else if (parent[static_cast<size_t>(parentId)] == -1 && contains(rootNoisyNames, entryName)) {
            entryFlags |= EntryFlag::noisy;
        } else if (entryName == "Applications" && isAppsHome(parentId)) {
            entryFlags &= static_cast<uint8_t>(~EntryFlag::noisy);
        } else if ((entryName == "Mobile Documents" || entryName == "CloudStorage") && isHomeLibrary(parentId)) {
            entryFlags &= static_cast<uint8_t>(~EntryFlag::noisy);
        }
    }
    // The user's own files are the ones to find, wherever the home lies (/root, below /srv).
    if (dir && (entryFlags & EntryFlag::noisy) && wayHome(parentId, entryName) == HomeWay::home)
        entryFlags &= static_cast<uint8_t>(~EntryFlag::noisy);

    if (dir) {
        if (isCopyFolderName(lowerName)) entryFlags |= EntryFlag::copyFolder;
        if (isBundleName(lowerName)) entryFlags |= EntryFlag::bundle;
    }
    return entryFlags;
}

int32_t FileIndex::appendPlaced(size_t nameStart, size_t lowerStart, int32_t parentId, uint8_t entryFlags,
                                int64_t bytes, uint32_t modified) {
    const auto id = static_cast<int32_t>(count());
    nameOff.push_back(static_cast<uint32_t>(nameStart));
    lowerOff.push_back(static_cast<uint32_t>(lowerStart));
    parent.push_back(parentId);
    firstChild.push_back(-1);
    if (parentId < 0) {
        nextSibling.push_back(-1);
    } else {
        int32_t& head = firstChild[static_cast<size_t>(parentId)];
        nextSibling.push_back(head);
        head = id;
        if (!childTables_.empty()) addToChildTable(parentId, id);
    }
    flags.push_back(entryFlags);
    size.push_back(bytes);
    mtime.push_back(modified);
    return id;
}

void FileIndex::addToChildTable(int32_t of, int32_t id) {
    const auto found = childTables_.find(of);
    if (found == childTables_.end()) return;
    ChildTable& table = found->second;
    if (2 * (table.used + 1) > table.slots.size()) {
        buildChildTable(of);  // the new child is already in the list
        return;
    }
    placeInTable(table, id, true);
}

namespace {

// Hands use(i, hash) the hash of entry idAt(i)'s lower-case name, for i from 0 to n - 1 in order:
// hashed four at a time, and each slot fetched well before its hash is used, so that the table's
// cache misses overlap.
template <class IdAt, class Use>
void hashNamesAhead(const FileIndex& index, const NameCounts& table, size_t n, IdAt idAt, Use use) {
    constexpr size_t ahead = 16;
    std::array<uint64_t, ahead> pending{};
    size_t hashed = 0;
    auto take = [&](uint64_t hash) {
        if (hashed >= ahead) use(hashed - ahead, pending[hashed % ahead]);
        table.prefetch(hash);
        pending[hashed % ahead] = hash;
        ++hashed;
    };
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::string_view four[4] = {index.lowerName(idAt(i)), index.lowerName(idAt(i + 1)),
                                          index.lowerName(idAt(i + 2)), index.lowerName(idAt(i + 3))};
        uint64_t hashes[4];
        fnv1a64Four(four, hashes);
        for (uint64_t hash : hashes) take(hash);
    }
    for (; i < n; ++i) take(fnv1a64(index.lowerName(idAt(i))));
    for (size_t at = hashed > ahead ? hashed - ahead : 0; at < hashed; ++at) use(at, pending[at % ahead]);
}

}  // namespace

void FileIndex::countNames(size_t from) const {
    if (!namesCounted_) from = 0;
    nameCounts_.reserve(nameCounts_.size() + (count() - from) / 2);
    hashNamesAhead(
        *this, nameCounts_, count() - from, [from](size_t i) { return static_cast<int64_t>(from + i); },
        [this](size_t, uint64_t hash) { nameCounts_.increment(hash); });
    namesCounted_ = true;
}

void FileIndex::countNamesOnce() const {
    if (namesCounted_) return;
    std::lock_guard guard(cacheLock_.mutex);
    if (!namesCounted_) countNames();
}

size_t FileIndex::entryStretches() const {
    return count() < (size_t{1} << 18) ? 1 : ParallelChunks::threads();
}

namespace {

// What a pass over every name may read of each to rule it out: its length, and a key of its first
// and last eight bytes (the whole name, up to sixteen bytes). Equal names give equal keys; names
// that differ only in their middle may share one, and are told apart by their hashes.
class NameSieve {
public:
    void add(std::string_view name) {
        lengths_[lengthBit(name.size()) / 64] |= uint64_t{1} << (lengthBit(name.size()) % 64);
        const size_t bit = keyBit(name);
        keys_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    // The length alone, without reading the name: most entries of an index stop here when only a
    // few names are asked.
    bool mayHaveLength(size_t length) const {
        return lengths_[lengthBit(length) / 64] & (uint64_t{1} << (lengthBit(length) % 64));
    }
    bool mayHold(std::string_view name) const {
        const size_t bit = keyBit(name);
        return keys_[bit / 64] & (uint64_t{1} << (bit % 64));
    }

private:
    static constexpr size_t longLength = 255;  // this and all longer lengths share one bit
    static constexpr int keyBits = 18;  // 32 KiB: stays in the cache beside the names it is tested on

    static size_t lengthBit(size_t length) { return std::min(length, longLength); }
    static size_t keyBit(std::string_view name) {
        uint64_t first = 0;
        uint64_t last = 0;
        if (name.size() >= 8) {
            std::memcpy(&first, name.data(), 8);
            std::memcpy(&last, name.data() + name.size() - 8, 8);
        } else {
            for (const char c : name) first = (first << 8) | static_cast<unsigned char>(c);
        }
        uint64_t key = (first * 0x9E3779B97F4A7C15ULL) ^ (last * 0xC2B2AE3D27D4EB4FULL) ^ name.size();
        key ^= key >> 31;
        key *= 0xFF51AFD7ED558CCDULL;
        return static_cast<size_t>(key >> (64 - keyBits));
    }

    std::array<uint64_t, (longLength + 64) / 64> lengths_{};
    std::vector<uint64_t> keys_ = std::vector<uint64_t>((size_t{1} << keyBits) / 64);
};

}  // namespace

std::vector<uint32_t> FileIndex::countedByPass(const std::vector<int32_t>& ids) const {
    // Only the names that pass the sieve are hashed, and only those with an asked hash counted.
    NameSieve sieve;
    NameCounts asked;
    std::vector<uint64_t> hashes;
    hashes.reserve(ids.size());
    for (const int32_t id : ids) {
        const std::string_view name = lowerName(id);
        sieve.add(name);
        hashes.push_back(fnv1a64(name));
        asked.increment(hashes.back());
    }
    // Reading the names is most of the pass: a large index is read in a few stretches side by
    // side, each counting into a table of its own.
    const size_t n = count();
    const size_t stretches = entryStretches();
    std::vector<NameCounts> counted(stretches);
    const auto offsets = lowerOff.begin();
    const char* bytes = lower.data();
    const size_t lowerSize = lower.size();
    ParallelChunks::run(stretches, [&](size_t stretch, bool) {
        NameCounts counts;
        for (size_t i = n * stretch / stretches, to = n * (stretch + 1) / stretches; i < to; ++i) {
            // The 0 byte after each name is part of the distance to the next offset.
            // Offsets kept inside the names, as a file whose check a note stood in for may hold any.
            const size_t begin = std::min<size_t>(offsets[i], lowerSize);
            const size_t end = i + 1 < n ? std::min<size_t>(offsets[i + 1], lowerSize) : lowerSize;
            const size_t length = end > begin ? end - begin - 1 : 0;
            if (!sieve.mayHaveLength(length)) continue;
            const std::string_view name(bytes + begin, length);
            if (!sieve.mayHold(name)) continue;
            const uint64_t hash = fnv1a64(name);
            if (asked.get(hash) != 0) counts.increment(hash);
        }
        counted[stretch] = std::move(counts);
    });
    std::vector<uint32_t> counts;
    counts.reserve(ids.size());
    for (const uint64_t hash : hashes) {
        uint32_t total = 0;
        for (const NameCounts& part : counted) total += part.get(hash);
        counts.push_back(std::max<uint32_t>(total, 1));
    }
    return counts;
}

std::optional<std::vector<uint32_t>> FileIndex::notedCounts(const std::vector<int32_t>& ids) const {
    if (namesCounted_ || !searchedOnce || !mappedNames || !mappedNames->nameCounts) return std::nullopt;
    return mappedNames->nameCounts->countsOf(ids);
}

std::vector<uint32_t> FileIndex::countsOfEveryName() const {
    // The entries are dealt into parts by their name's hash, and each part is counted in a table of
    // its own: one table of every name would miss the cache on every count, and take one thread.
    constexpr int partBits = 8;
    constexpr size_t parts = size_t{1} << partBits;
    const auto partOf = [](uint64_t hash) {
        return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> (64 - partBits));
    };
    const size_t n = count();
    const size_t chunks = entryStretches();
    const auto chunkStart = [&](size_t chunk) { return n * chunk / chunks; };
    std::vector<uint64_t> hashes(n);
    std::vector<std::array<size_t, parts>> dealt(chunks);
    ParallelChunks::run(chunks, [&](size_t chunk, bool) {
        std::array<size_t, parts>& inPart = dealt[chunk];
        inPart.fill(0);
        size_t i = chunkStart(chunk);
        const size_t to = chunkStart(chunk + 1);
        for (; i + 4 <= to; i += 4) {
            const std::string_view four[4] = {
                lowerName(static_cast<int64_t>(i)), lowerName(static_cast<int64_t>(i + 1)),
                lowerName(static_cast<int64_t>(i + 2)), lowerName(static_cast<int64_t>(i + 3))};
            uint64_t hashed[4];
            fnv1a64Four(four, hashed);
            std::copy(hashed, hashed + 4, hashes.begin() + static_cast<ptrdiff_t>(i));
        }
        for (; i < to; ++i) hashes[i] = fnv1a64(lowerName(static_cast<int64_t>(i)));
        for (i = chunkStart(chunk); i < to; ++i) ++inPart[partOf(hashes[i])];
    });
    // Each part's entries in a run of their own, each chunk's after those of the chunks before.
    std::array<size_t, parts + 1> partStart{};
    for (size_t part = 0, at = 0; part < parts; ++part) {
        partStart[part] = at;
        for (std::array<size_t, parts>& inPart : dealt) at += std::exchange(inPart[part], at);
        partStart[part + 1] = at;
    }
    struct Dealt {
        uint64_t hash;
        uint32_t id;
    };
    std::vector<Dealt> byPart(n);
    ParallelChunks::run(chunks, [&](size_t chunk, bool) {
        std::array<size_t, parts>& next = dealt[chunk];
        for (size_t i = chunkStart(chunk); i < chunkStart(chunk + 1); ++i)
            byPart[next[partOf(hashes[i])]++] = {hashes[i], static_cast<uint32_t>(i)};
    });
    hashes = {};  // dealt with their entries: a large index's counts need the room
    std::vector<uint32_t> counts(n);
    ParallelChunks::run(parts, [&](size_t part, bool) {
        const auto from = byPart.begin() + static_cast<ptrdiff_t>(partStart[part]);
        const auto to = byPart.begin() + static_cast<ptrdiff_t>(partStart[part + 1]);
        NameCounts table;
        table.reserve(static_cast<size_t>(to - from));
        for (auto entry = from; entry != to; ++entry) table.increment(entry->hash);
        for (auto entry = from; entry != to; ++entry) counts[entry->id] = table.get(entry->hash);
    });
    return counts;
}

std::vector<uint32_t> FileIndex::nameCounts(const std::vector<int32_t>& ids) const {
    if (std::optional<std::vector<uint32_t>> noted = notedCounts(ids)) return std::move(*noted);
    if (!namesCounted_ && searchedOnce) return countedByPass(ids);
    countNamesOnce();
    std::vector<uint32_t> counts(ids.size());
    hashNamesAhead(
        *this, nameCounts_, ids.size(), [&ids](size_t i) { return int64_t{ids[i]}; },
        [&](size_t i, uint64_t hash) { counts[i] = std::max<uint32_t>(nameCounts_.get(hash), 1); });
    return counts;
}

std::vector<uint32_t> FileIndex::nameCounts(const std::vector<int32_t>& ids,
                                            const std::vector<int32_t>& holders) const {
    if (namesCounted_ || !searchedOnce) return nameCounts(ids);
    if (std::optional<std::vector<uint32_t>> noted = notedCounts(ids)) return std::move(*noted);
    NameCounts counted;
    counted.reserve(holders.size());
    std::vector<uint64_t> hashes(holders.size());
    hashNamesAhead(
        *this, counted, holders.size(), [&holders](size_t i) { return int64_t{holders[i]}; },
        [&](size_t i, uint64_t hash) {
            hashes[i] = hash;
            counted.increment(hash);
        });
    // The ids' names were hashed as holders: the names lie far apart, and a second read of each
    // would cost more than the hashing.
    std::vector<uint32_t> counts;
    counts.reserve(ids.size());
    auto holder = holders.begin();
    for (const int32_t id : ids) {
        holder = std::lower_bound(holder, holders.end(), id);
        const bool held = holder != holders.end() && *holder == id;
        const uint64_t hash = held ? hashes[static_cast<size_t>(holder - holders.begin())] : fnv1a64(lowerName(id));
        counts.push_back(std::max<uint32_t>(counted.get(hash), 1));
    }
    return counts;
}

bool FileIndex::mayLeaveContentsOut(uint8_t entryFlags) {
    return (entryFlags & EntryFlag::folder) && (entryFlags & (EntryFlag::noisy | EntryFlag::bundle));
}

bool FileIndex::contentsSkipped(int64_t id) const {
    if (!lean || !mayLeaveContentsOut(flags[static_cast<size_t>(id)])) return false;
    if (nameIs(id, "System") && liesInsideRoot(id)) return false;
    if (wayHome(parentOf(id), name(id)) != HomeWay::off) return false;
    return !isHomeLibrary(id);
}

FileIndex::HomeWay FileIndex::wayHome(int32_t parentId, std::string_view entryName) const {
    const std::vector<std::string>& home = ownHomeNames();
    if (parentId < 0 || home.empty()) return HomeWay::off;
    // The entry's place is the number of folders above it below the root: past the home's, it is off.
    size_t place = 0;
    for (int32_t at = parentId; parentOf(at) >= 0; at = parentOf(at))
        if (++place >= home.size()) return HomeWay::off;
    if (entryName != home[place]) return HomeWay::off;
    const bool isHome = place + 1 == home.size();
    for (int32_t at = parentId; place > 0; at = parentOf(at))
        if (name(at) != home[--place]) return HomeWay::off;
    return isHome ? HomeWay::home : HomeWay::above;
}

bool FileIndex::nameIs(int64_t id, std::string_view text) const { return id >= 0 && name(id) == text; }

bool FileIndex::liesInsideRoot(int64_t id) const {
    const int32_t up = parentOf(id);
    return up >= 0 && parentOf(up) == -1;
}

bool FileIndex::isHomeFolder(int64_t id) const {
    const int32_t up = parentOf(id);
    if (up < 0 || !liesInsideRoot(up)) return false;
    const std::string_view upName = name(up);
    return contains(homeParentNames, upName);
}

bool FileIndex::isAppsHome(int64_t id) const {
    if (parentOf(id) == -1) return true;
    if (nameIs(id, "System") && liesInsideRoot(id)) return true;
    return isHomeFolder(id);
}

bool FileIndex::isHomeLibrary(int64_t id) const {
    if (!nameIs(id, "Library")) return false;
    const int32_t home = parentOf(id);
    return home >= 0 && isHomeFolder(home);
}

}  // namespace zarvo
