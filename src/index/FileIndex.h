#pragma once
// The in-memory index of every file and folder: one array per attribute, the position being the
// entry id, plus one buffer with every name as stored and one with every lower-case name, each of
// those followed by a 0 byte so that a substring search never matches across two names.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "index/Column.h"
#include "index/IndexFormat.h"
#include "index/NameCounts.h"
#include "platform/AtomicFile.h"
#include "platform/Expected.h"
#include "platform/StopToken.h"
#include "platform/UniqueFd.h"

namespace zarvo {

class NameCountNote;
class NameTrigrams;
class WordHolders;

// Which reads may run side by side: every const member, on any number of threads, as long as no edit
// runs. lookup, child, nameCount and nameCounts fill the caches at the bottom, one reader at a time
// under the index's own cache lock. The live index is read only through LiveIndex::read, which
// shares its lock among readers and holds it alone for edits.
class FileIndex {
public:
    // The arrays of the index file (IndexFormat.h), in its order. The eight per-entry arrays always
    // have the same length, the number of entries.
    Column<IndexFormat::EntryId> parent;  // -1 for a root
    Column<IndexFormat::EntryId> firstChild;  // newest child, -1 when none
    Column<IndexFormat::EntryId> nextSibling;  // next older sibling, -1 at the end
    Column<IndexFormat::Flags> flags;
    Column<IndexFormat::Size> size;
    Column<IndexFormat::Seconds> mtime;
    Column<IndexFormat::NameOffset> nameOff;
    Column<char> names;  // names as stored, back to back
    Column<IndexFormat::NameOffset> lowerOff;
    Column<char> lower;  // normalisedLower of every name, each followed by 0
    int64_t deletedCount = 0;
    bool lean = false;
    // For lower-case names that are a view of the index's mapped file: that file, and where the
    // names lie in it, for scans that read them from the file (NameWindows); its path and its status
    // when it was read, for the notes beside it (IndexNotes); for a loader's read, the stretches of
    // names that may hold a needle, for those scans to skip the others, the counts of the names, and
    // the entries that hold each word of the names.
    struct MappedNames {
        UniqueFd file;
        size_t offset = 0;
        std::string path;
        struct stat status {};
        std::shared_ptr<const NameTrigrams> trigrams;
        std::shared_ptr<const NameCountNote> nameCounts;
        std::shared_ptr<const WordHolders> wordHolders;
    };
    std::shared_ptr<const MappedNames> mappedNames;
    // For the live index, the stretches of names that may hold a needle, made for this index once it
    // was in place (NameTrigrams::ofLiveIndex). A renumbered index (compacted) is made without it.
    std::shared_ptr<const NameTrigrams> liveStretches;
    // What scans read to skip the stretches that cannot hold a needle: the live index's, else the
    // saved file's note; nullptr when neither is known.
    const NameTrigrams* nameStretches() const {
        if (liveStretches) return liveStretches.get();
        return mappedNames ? mappedNames->trigrams.get() : nullptr;
    }
    // Searched once and dropped (the tool's own search of the saved file): a count of names is
    // answered from the noted counts, else by one pass over the names each time, as the table of
    // every name costs more than the few counts such a search asks for.
    bool searchedOnce = false;

    FileIndex() = default;
    FileIndex(FileIndex&&) noexcept = default;
    FileIndex& operator=(FileIndex&&) noexcept = default;
    FileIndex(const FileIndex&) = default;
    FileIndex& operator=(const FileIndex&) = default;

    size_t count() const { return parent.size(); }
    // The files and folders the index lists, as the windows count them: the entries less the
    // deleted ones and the root.
    int64_t listedCount() const {
        return std::max<int64_t>(0, static_cast<int64_t>(count()) - deletedCount - (count() > 0 ? 1 : 0));
    }
    // Whether the id names an entry of this index (deleted ones too).
    bool hasEntry(int64_t id) const { return id >= 0 && static_cast<uint64_t>(id) < count(); }
    // How many stretches of entries a pass over every entry is split into, to run side by side:
    // one on a small index, a few on a large one.
    size_t entryStretches() const;
    // The entry's parent, -1 for a root. A parent is an entry before its child, so that every walk up
    // ends: one that is not, as a file whose check a note stood in for may hold, reads as none.
    int32_t parentOf(int64_t id) const {
        const int32_t up = parent[static_cast<size_t>(id)];
        return up >= -1 && up < id ? up : -1;
    }
    bool isDeleted(int64_t id) const { return flags[static_cast<size_t>(id)] & EntryFlag::deleted; }
    bool isFolder(int64_t id) const { return flags[static_cast<size_t>(id)] & EntryFlag::folder; }

    // The entry's name bytes as stored, and its lower-case name without the 0 byte. Inline: every
    // scan of the index reads them once per entry. A name's offsets are kept inside its buffer, as
    // a file whose check a note stood in for may hold any.
    std::string_view name(int64_t id) const {
        const auto i = static_cast<size_t>(id);
        const size_t begin = std::min<size_t>(nameOff[i], names.size());
        const size_t end =
            i + 1 < nameOff.size() ? std::clamp<size_t>(nameOff[i + 1], begin, names.size()) : names.size();
        return std::string_view(names).substr(begin, end - begin);
    }
    std::string_view lowerName(int64_t id) const {
        const auto i = static_cast<size_t>(id);
        const size_t begin = std::min<size_t>(lowerOff[i], lower.size());
        const size_t end = i + 1 < lowerOff.size() ? std::min<size_t>(lowerOff[i + 1], lower.size()) : lower.size();
        return std::string_view(lower).substr(begin, end > begin ? end - begin - 1 : 0);
    }

    void reserve(size_t entries);
    int32_t append(std::string_view name, int32_t parent, bool dir, bool link, int64_t size, uint32_t mtime);
    // A walk of a child list that ends where a link leaves the list's order (to an entry that is no
    // child of `of`, or one that does not fall along the list), as a read never checks a noted file's
    // lists: for (at = firstChildOf(of); at >= 0; at = nextChildOf(of, at)).
    int32_t firstChildOf(int32_t of) const {
        return childOrEnd(of, firstChild[static_cast<size_t>(of)], static_cast<int64_t>(count()));
    }
    int32_t nextChildOf(int32_t of, int32_t at) const {
        return childOrEnd(of, nextSibling[static_cast<size_t>(at)], at);
    }
    bool contentsSkipped(int64_t id) const;
    // What the flags alone tell of contentsSkipped: only noisy folders and bundles may be left out.
    static bool mayLeaveContentsOut(uint8_t flags);
    // Appends to `out` the lower-case form of a name that `lower` holds for it, without the 0 byte.
    // `out` is a std::string or a Column<char>.
    template <typename Bytes>
    static void appendLowerName(std::string_view name, Bytes& out);

    // Lookups.
    // The absolute path as text, invalid UTF-8 replaced by U+FFFD: for display and JSON only.
    std::string path(int64_t id) const;
    // The absolute path byte for byte as the file system spells it: for opening the file.
    std::string pathBytes(int64_t id) const;
    std::string lowerPath(int64_t id) const;
    // A read like the others, though it fills the caches below.
    std::optional<int32_t> lookup(std::string_view path) const;
    std::optional<int32_t> child(int32_t of, std::string_view named) const;
    std::vector<int32_t> children(int32_t of) const;
    // From NameCountNote::mostNoted up, a count of an index searched once may read as that.
    uint32_t nameCount(int64_t id) const;
    // nameCount of each id, in order: the table lookups of a long list overlap this way. Ask for
    // all counts a step needs at once: on an index searched once without noted counts, each call
    // passes over every name.
    std::vector<uint32_t> nameCounts(const std::vector<int32_t>& ids) const;
    // The same where every entry whose name is one of the ids' names is among `holders` (ascending,
    // each once), such as every entry a scan for a part of the names found: on an index searched
    // once, these are counted instead of every name.
    std::vector<uint32_t> nameCounts(const std::vector<int32_t>& ids, const std::vector<int32_t>& holders) const;
    // nameCount of every entry, in id order, by a table of every name that is not kept: for a note.
    std::vector<uint32_t> countsOfEveryName() const;
    // The entry whose lower-case name (or its 0 byte) holds the byte at `offset`.
    int32_t indexForLowerOffset(size_t offset) const;
    // The same for offsets taken in ascending order, each past the name of the entry `previous`
    // found for the one before (-1 for the first): hits of a scan of the names.
    int32_t indexForLowerOffset(size_t offset, int32_t previous) const;

    // Edits.
    void remove(int32_t id);
    // Copies the live entries of `other` below its entry `from` (and that entry itself with
    // includeRoot) below `under`, the entry rules applied afresh in this index.
    void graft(const FileIndex& other, int32_t under, bool includeRoot, int32_t from = 0);
    int32_t appendCopy(const FileIndex& from, int64_t id, int32_t parent);
    FileIndex compacted() const;

    // The index file.
    std::string serialize(uint64_t eventId) const;
    static Expected<std::pair<FileIndex, uint64_t>> deserialize(std::string_view data);
    // Replaces the file at `path` with the serialized index, written from the arrays in place
    // rather than from a copy of them all. A link there is replaced too, never written through:
    // the file is the program's own (AtomicFile::Links::replaced).
    Expected<void> writeFile(const std::string& path, uint64_t eventId) const;
    // Reads and deserializes an index file; anything but a readable regular file of sane size,
    // including a FIFO, a folder, an empty or a short file, gives the reason it was refused. `mapped`: the arrays read
    // the file's pages in place where they can, instead of copies, until they are changed; for an
    // index that is searched and dropped, as the file must keep its length while it is mapped.
    enum class Reading { copied, mapped };
    static Expected<std::pair<FileIndex, uint64_t>> readFile(const std::string& path,
                                                             Reading reading = Reading::copied);
    // readFile as every loader reads the saved index: only a file of this user's, of the leanness
    // the settings ask for, and compacted, unless compacting would drop nothing (no entry deleted,
    // every one below the root, nothing below a folder whose contents a lean index leaves out).
    // Such an index differs from its compaction only in the order of its ids, and stays as read:
    // the read's own pass over the entries tells, so keeping it costs nothing more.
    static Expected<std::pair<FileIndex, uint64_t>> readForLoading(const std::string& path, bool lean,
                                                                   Reading reading = Reading::copied);

    // The full walk of one folder tree. A walk whose stop token asks to stop ends at the next folder
    // and leaves the index part-built: the caller that asked it to stop throws it away.
    // `unreadable` gets the folders whose contents the walk could not read (or not whole) for lack
    // of access, as paths below `root`.
    using Progress = std::function<void(int64_t entriesSoFar)>;
    static FileIndex scan(const std::string& root, const std::set<std::string>& extraSkip, bool lean,
                          const Progress& progress = nullptr, const StopToken& stopped = {},
                          std::vector<std::string>* unreadable = nullptr);
    // The same walk appended to an index, its root below `under` (-1: a new root): flags and the
    // lean rules (`into.lean`) follow each entry's place there. Appends nothing when it cannot start.
    static void scanInto(FileIndex& into, int32_t under, const std::string& root,
                         const std::set<std::string>& extraSkip, const Progress& progress = nullptr,
                         const StopToken& stopped = {}, std::vector<std::string>* unreadable = nullptr);

    // Absolute folders whose contents are never walked.
    static const std::set<std::string>& skipPaths();
    // The user's own home as a path of this process's index ("/root"), when it lies below its root.
    static std::optional<std::string> ownHomePath();

private:
    struct FilePieces;
    int32_t childOrEnd(int32_t of, int32_t child, int64_t below) const {
        return child > of && child < below && parent[static_cast<size_t>(child)] == of ? child : -1;
    }
    static Expected<std::pair<FileIndex, uint64_t>> readFromFile(const std::string& path, Reading reading,
                                                                 std::optional<bool> loadingLean);
    void reserveArrays(size_t entries);  // the per-entry arrays alone
    // The per-entry arrays and the name buffers, not the name counts: room that is never written
    // to takes no memory, where a table of counts is written whole.
    void reserveRoom(size_t entries);
    int32_t appendEntry(std::string_view name, int32_t parent, bool dir, bool link, int64_t size, uint32_t mtime,
                        bool countName);
    // The same, for a name whose lower-case form is already known.
    int32_t appendEntry(std::string_view name, std::string_view lowerName, int32_t parent, bool dir, bool link,
                        int64_t size, uint32_t mtime, bool countName);
    // The rest of an append, once the lower-case name stands at the end of `lower` from lowerStart.
    int32_t appendFolded(std::string_view name, size_t lowerStart, int32_t parent, bool dir, bool link, int64_t size,
                         uint32_t mtime, bool countName);
    // The flags of an entry of that name placed below `parent`, taken before its name is in the
    // buffers (the last entry's name ends where they do).
    uint8_t placedFlags(std::string_view name, std::string_view lowerName, int32_t parent, bool dir, bool link) const;
    // The per-entry arrays of an entry whose name and 0-ended lower-case name are in the buffers
    // from those offsets on; the name is not counted.
    int32_t appendPlaced(size_t nameStart, size_t lowerStart, int32_t parent, uint8_t flags, int64_t size,
                         uint32_t mtime);
    // Counts the names of the entries from `from` on, whose appends counted none; of every entry,
    // deleted ones included, while no names are counted yet.
    void countNames(size_t from = 0) const;
    // The counts of the ids' names by a pass over every entry, without the table.
    std::vector<uint32_t> countedByPass(const std::vector<int32_t>& ids) const;
    // On an index searched once, the counts its saved file's note keeps.
    std::optional<std::vector<uint32_t>> notedCounts(const std::vector<int32_t>& ids) const;
    bool nameIs(int64_t id, std::string_view text) const;
    bool isAppsHome(int64_t id) const;
    bool isHomeLibrary(int64_t id) const;  // the Library folder of a home folder
    bool isHomeFolder(int64_t id) const;
    // Where an entry of that name below `parent` stands to the user's own home, which is walked
    // whatever the rules for the folders above it: off the way, on the way to it, or the home.
    enum class HomeWay { off, above, home };
    HomeWay wayHome(int32_t parent, std::string_view name) const;
    bool liesInsideRoot(int64_t id) const;
    std::optional<int32_t> cachedFolder(std::string_view path) const;

    // The children of a large folder by name, so that finding one by name does not walk a long
    // child list: each slot holds -1 or the newest child of its name. Built by lookups, kept
    // current by appends; a removed child stays in its slot until the table is built again.
    struct ChildTable {
        std::vector<int32_t> slots;
        size_t used = 0;
        bool sharedNames = false;  // two live children have had one name
    };
    enum class TableAnswer { found, absent, unsure };
    TableAnswer findInTable(const ChildTable& table, std::string_view named, int32_t& found) const;
    void placeInTable(ChildTable& table, int32_t id, bool replaceSameName) const;
    void buildChildTable(int32_t of) const;
    void addToChildTable(int32_t of, int32_t id);
    std::optional<int32_t> childForLookup(int32_t of, std::string_view named) const;
    std::optional<int32_t> childFromCaches(int32_t of, std::string_view named) const;
    // The lock held and the names counted once the answer is no.
    void countNamesOnce() const;

    // Transparent, so that lookups by string_view do not build a string per path.
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
    };

    // Names are counted by a walk as it ends and otherwise on the first nameCount, not by every read
    // or compaction, since most command-line searches never ask; appends keep counts current once
    // they exist. A cache like those below.
    mutable NameCounts nameCounts_;
    // Set only once the counts are complete, so that a reader who sees it set needs no lock.
    struct CountedFlag {
        std::atomic<bool> value{false};
        CountedFlag() = default;
        CountedFlag(const CountedFlag& other) noexcept : value(other.value.load()) {}
        CountedFlag& operator=(const CountedFlag& other) noexcept { return *this = other.value.load(); }
        CountedFlag& operator=(bool set) noexcept {
            value.store(set, std::memory_order_release);
            return *this;
        }
        operator bool() const noexcept { return value.load(std::memory_order_acquire); }
    };
    mutable CountedFlag namesCounted_;
    // Held by the readers that fill a cache. Every index has its own: a copy starts unlocked.
    struct CacheLock {
        std::mutex mutex;
        CacheLock() = default;
        CacheLock(const CacheLock&) noexcept {}
        CacheLock& operator=(const CacheLock&) noexcept { return *this; }
    };
    mutable CacheLock cacheLock_;
    // Lookup caches, filled by const lookups under cacheLock_; edits, which readers never overlap,
    // change them without it.
    mutable std::unordered_map<std::string, int32_t, PathHash, std::equal_to<>> dirCache_;
    mutable std::unordered_map<int32_t, ChildTable> childTables_;
};

}  // namespace zarvo
