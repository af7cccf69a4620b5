// Reading and writing index.bin, laid out as IndexFormat.h describes.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <iterator>
#include <numeric>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "index/FileIndex.h"
#include "index/IndexCheckNote.h"
#include "index/IndexFormat.h"
#include "index/IndexNotes.h"
#include "index/NameCountNote.h"
#include "index/NameTrigrams.h"
#include "index/WordHolders.h"
#include "platform/AtomicFile.h"
#include "platform/ParallelChunks.h"
#include "platform/RegularFile.h"

namespace zarvo {

namespace {

// The largest index.bin accepted: far above any real index (2,000,000 entries take ~160 MB),
// low enough that a stray huge file is never read into memory.
constexpr size_t maximumFileBytes = size_t{4} << 30;

template <typename T>
void putScalar(std::string& out, T value) {
    using U = std::make_unsigned_t<T>;
    auto bits = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<char>(bits & 0xFF));
        if constexpr (sizeof(T) > 1) bits = static_cast<U>(bits >> 8);
    }
}

template <typename T>
T getScalar(const char* at) {
    using U = std::make_unsigned_t<T>;
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<U>(static_cast<U>(static_cast<unsigned char>(at[i])) << (8 * i));
    return static_cast<T>(bits);
}

// The bytes of a file held in memory.
class MemorySource {
public:
    explicit MemorySource(std::string_view data) : data_(data) {}
    size_t size() const { return data_.size(); }
    const char* bytesAt(size_t offset) const { return data_.data() + offset; }
    bool readAt(size_t offset, void* into, size_t bytes) const {
        if (offset > data_.size() || data_.size() - offset < bytes) return false;
        if (bytes > 0) std::memcpy(into, data_.data() + offset, bytes);
        return true;
    }

private:
    std::string_view data_;
};

// The bytes of an open file, read straight into the arrays: no copy of the whole file is held.
// A file that turns out shorter than its size said is read no further. Reads from several threads
// at once do not disturb each other.
class FileSource {
public:
    FileSource(int fd, size_t size) : fd_(fd), size_(size) {}
    size_t size() const { return size_; }
    bool readAt(size_t offset, void* into, size_t bytes) const {
        if (offset > size_ || size_ - offset < bytes) return false;
        auto* out = static_cast<char*>(into);
        for (size_t filled = 0; filled < bytes;) {
            const ssize_t got = ::pread(fd_, out + filled, bytes - filled, static_cast<off_t>(offset + filled));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            filled += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    size_t size_;
};

constexpr size_t chunkBytes = 64 * 1024;

// Large arrays are filled in one go, so huge pages save the thousands of page faults that make up
// much of a large index's read.
void adviseHugePages(void* begin, size_t bytes) {
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    const auto from = (reinterpret_cast<uintptr_t>(begin) + huge - 1) & ~(huge - 1);
    const auto to = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(huge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Where one array's elements start in the file, and how many there are.
struct ArrayPlace {
    size_t offset = 0;
    size_t count = 0;
};

using Layout = std::array<ArrayPlace, IndexFormat::arrayCount>;

// Calls visit(array, column) for each array of the file, in file order.
template <IndexFormat::Array k, typename Column, typename Visit>
void visitArray(Column& column, Visit& visit) {
    static_assert(sizeof(typename std::remove_const_t<Column>::value_type) == IndexFormat::arrays[k].width);
    visit(k, column);
}
template <typename Index, typename Visit>
void forEachArray(Index& index, Visit visit) {
    visitArray<IndexFormat::parent>(index.parent, visit);
    visitArray<IndexFormat::firstChild>(index.firstChild, visit);
    visitArray<IndexFormat::nextSibling>(index.nextSibling, visit);
    visitArray<IndexFormat::flags>(index.flags, visit);
    visitArray<IndexFormat::size>(index.size, visit);
    visitArray<IndexFormat::mtime>(index.mtime, visit);
    visitArray<IndexFormat::nameOff>(index.nameOff, visit);
    visitArray<IndexFormat::names>(index.names, visit);
    visitArray<IndexFormat::lowerOff>(index.lowerOff, visit);
    visitArray<IndexFormat::lower>(index.lower, visit);
}

// The ten counts are read and checked before anything is allocated, so that a damaged or sparse
// file whose first count is huge costs nothing: every array must fit in what the file holds (92 +
// 33 n + N + L bytes in all) and the per-entry arrays must agree.
template <typename Source>
Expected<Layout> layoutOf(const Source& source) {
    Layout layout;
    size_t at = IndexFormat::headerBytes;
    for (size_t k = 0; k < IndexFormat::arrayCount; ++k) {
        const size_t width = IndexFormat::arrays[k].width;
        const auto array = [k] {
            return "array " + std::to_string(k + 1) + " of " + std::to_string(IndexFormat::arrayCount);
        };
        char bytes[IndexFormat::countBytes];
        if (!source.readAt(at, bytes, sizeof bytes)) return Failure{"the file ends before the count of " + array()};
        at += sizeof bytes;
        const auto count = getScalar<int64_t>(bytes);
        if (count < 0) return Failure{"the count of " + array() + " is negative"};
        if (static_cast<uint64_t>(count) > (source.size() - at) / width)
            return Failure{"the file ends inside " + array()};
        layout[k] = {at, static_cast<size_t>(count)};
        if (IndexFormat::arrays[k].perEntry && layout[k].count != layout[0].count)
            return Failure{array() + " holds " + std::to_string(layout[k].count) + " elements for " +
                           std::to_string(layout[0].count) + " entries"};
        at += layout[k].count * width;
    }
    const size_t entries = layout[0].count;
    if (entries == 0) return Failure{"it holds no entries"};
    if (entries > IndexFormat::mostEntries) return Failure{"it holds more entries than an id can name"};
    return layout;
}

// One array's elements from their place in the file. They pass through a small buffer that stays
// in the cache, rather than into an array first filled with zeros only to be overwritten: on a
// large index the zeros cost as much as the read itself.
template <typename Source, typename Array>
bool readArray(const Source& source, ArrayPlace place, Array& array) {
    using T = typename Array::value_type;
    array.clear();
    array.reserve(place.count);
    adviseHugePages(array.data(), array.capacity() * sizeof(T));
    T chunk[chunkBytes / sizeof(T)];
    for (size_t done = 0; done < place.count;) {
        const size_t taken = std::min(place.count - done, std::size(chunk));
        if (!source.readAt(place.offset + done * sizeof(T), chunk, taken * sizeof(T))) return false;
        if constexpr (std::endian::native != std::endian::little && sizeof(T) > 1) {
            for (size_t i = 0; i < taken; ++i) chunk[i] = getScalar<T>(reinterpret_cast<const char*>(&chunk[i]));
        }
        array.insert(array.end(), chunk, chunk + taken);
        done += taken;
    }
    return true;
}

// Most of reading a large index is the kernel handing out fresh pages, which it does for several
// threads at once: above this size the arrays are shared out among a few threads, the largest
// first, each to the thread with the fewest bytes so far.
constexpr size_t parallelFromBytes = size_t{8} << 20;
constexpr size_t mostReadingThreads = 4;

// With a mapping of the file, each array is read in place (a view of the mapping, which it keeps),
// wherever it lies; without one, or on a machine of the other byte order, it is copied.
template <typename Source, typename T>
bool viewInPlace(const Source& source, ArrayPlace place, Column<T>& column,
                 const std::shared_ptr<const void>& mapping) {
    if constexpr (std::endian::native != std::endian::little || !requires { source.bytesAt(0); }) {
        return false;
    } else {
        if (!mapping) return false;
        column = Column<T>::viewOf(mapping, source.bytesAt(place.offset), place.count);
        return true;
    }
}

template <typename Source>
bool readArrays(const Source& source, const Layout& layout, FileIndex& index,
                const std::shared_ptr<const void>& mapping) {
    // Each array, viewed in place (copy false) or copied (copy true); a view is tried first.
    std::array<std::function<bool(bool copy)>, IndexFormat::arrayCount> arrays;
    forEachArray(index, [&](IndexFormat::Array k, auto& column) {
        arrays[k] = [&source, &layout, &mapping, k, at = &column](bool copy) {
            return copy ? readArray(source, layout[k], *at) : viewInPlace(source, layout[k], *at, mapping);
        };
    });
    std::vector<size_t> copied;
    std::array<size_t, IndexFormat::arrayCount> bytes{};
    size_t total = 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
        if (arrays[k](false)) continue;
        copied.push_back(k);
        total += bytes[k] = layout[k].count * IndexFormat::arrays[k].width;
    }
    const size_t threads =
        total < parallelFromBytes ? 1 : std::clamp<size_t>(ParallelChunks::threads(), 1, mostReadingThreads);
    if (threads == 1) return std::all_of(copied.begin(), copied.end(), [&](size_t k) { return arrays[k](true); });

    std::sort(copied.begin(), copied.end(), [&](size_t a, size_t b) { return bytes[a] > bytes[b]; });
    std::vector<std::vector<size_t>> shares(threads);
    std::vector<size_t> load(threads, 0);
    for (const size_t k : copied) {
        const size_t least = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        shares[least].push_back(k);
        load[least] += bytes[k];
    }
    std::vector<char> succeeded(threads, 0);
    ParallelChunks::run(threads, [&](size_t t, bool) {
        succeeded[t] = std::all_of(shares[t].begin(), shares[t].end(), [&](size_t k) { return arrays[k](true); });
    });
    return std::all_of(succeeded.begin(), succeeded.end(), [](char ok) { return ok != 0; });
}

// For a loader: whether compacting a read index would drop anything, found in the read's own pass.
// The compaction walks the child lists from the root. A read index's lists hold only children of
// their owner, by falling id (the checks below), and in such lists every entry but the root is
// listed exactly when each is the target of a link, a first child or a next sibling. (Were one not
// listed, take the oldest such: a first-child link into it would make it the head of its listed
// parent's list; a next-sibling link comes from a newer sibling, not listed either, whose own
// link leads on to ever newer siblings and must end at a first child, listed after all.) So the
// pass marks the targets, each stretch of entries in a bitmap of its own, where walking the lists
// would jump about the arrays.
class Listing {
public:
    Listing() = default;
    explicit Listing(size_t stretches) : marked_(stretches), holders_(stretches) {}
    // The holders of a file whose check was noted, with no marks: its note tells whether every
    // entry is listed.
    explicit Listing(std::vector<int32_t> holders) : holders_{std::move(holders)} {}

    // The facts of one stretch, passed in by the thread that took them.
    void noteStretch(size_t stretch, std::vector<uint64_t> targets, std::vector<int32_t> holders) {
        marked_[stretch] = std::move(targets);
        holders_[stretch] = std::move(holders);
    }

    // Every entry but the root (a second root is not) listed, by the marks of the stretches.
    bool everyEntryListed(size_t n) const {
        for (size_t w = 0; w < (n + 63) / 64; ++w) {
            uint64_t targets = 0;
            for (const std::vector<uint64_t>& part : marked_) targets |= part[w];
            const size_t bits = std::min<size_t>(64, n - 64 * w);
            uint64_t everyEntry = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
            if (w == 0) everyEntry &= ~uint64_t{1};  // the root, which no link may reach
            if ((targets & everyEntry) != everyEntry) return false;
        }
        return true;
    }

    // Nothing deleted, every entry listed below the root, and nothing below a folder whose contents
    // a lean index leaves out. Asked only of an index that passed the checks.
    bool compactionKeepsEverything(const FileIndex& index, bool everyListed) const {
        if (index.deletedCount != 0 || !everyListed) return false;
        for (const std::vector<int32_t>& part : holders_)
            if (std::any_of(part.begin(), part.end(), [&](int32_t id) { return index.contentsSkipped(id); }))
                return false;
        return true;
    }

    std::vector<int32_t> holders() const {
        std::vector<int32_t> all;
        for (const std::vector<int32_t>& part : holders_) all.insert(all.end(), part.begin(), part.end());
        return all;
    }

private:
    std::vector<std::vector<uint64_t>> marked_;
    // Folders of a lean index that list something and, by their flags, may be folders whose
    // contents it leaves out. Only once every entry has passed its checks may the rest of that
    // test follow their parents and read their names.
    std::vector<std::vector<int32_t>> holders_;
};

// Every test of a read index in one pass over its entries: offsets that never decrease and stay
// inside their buffers, lower-case names each ended by its own 0 byte, parents before their
// children, and child lists that hold only children of their owner with ids that fall along the
// list, so that every walk of the tree ends and visits each entry once. Counts the deleted bit,
// and, when asked, takes the listing's facts. Answers the first fault found, if any.
std::optional<std::string> checkEntries(FileIndex& read, Listing* listing) {
    const FileIndex& index = read;  // const: a view of a mapped file is read in place, not copied
    const size_t n = index.count();
    const size_t namesSize = index.names.size();
    const Column<char>& lower = index.lower;
    if (lower.empty() || lower.back() != '\0') return "the lower-case names do not end with a 0 byte";
    const auto parent = index.parent.begin();
    const auto firstChild = index.firstChild.begin();
    const auto nextSibling = index.nextSibling.begin();
    const auto nameOff = index.nameOff.begin();
    const auto lowerOff = index.lowerOff.begin();
    const uint8_t* flags = index.flags.data();
    const size_t stretches = index.entryStretches();
    if (listing) *listing = Listing(stretches);
    // Each test reads an entry and its neighbours only, so stretches of entries are tested apart.
    // Totals are kept in registers: the stretches' slots share a cache line.
    const auto checkStretch = [&](size_t stretch, int64_t& deletedInStretch) -> std::optional<std::string> {
        const auto fault = [](size_t entry, const char* what) { return "entry " + std::to_string(entry) + what; };
        const size_t from = n * stretch / stretches;
        const size_t to = n * (stretch + 1) / stretches;
        int64_t deleted = 0;
        std::vector<uint64_t> targets(listing ? (n + 63) / 64 : 0);
        std::vector<int32_t> holders;
        const auto link = [&](int32_t target) {
            const auto at = static_cast<size_t>(target);
            targets[at / 64] |= uint64_t{1} << (at % 64);
        };
        uint32_t previousName = from > 0 ? nameOff[from - 1] : 0;
        for (size_t i = from; i < to; ++i) {
            const uint32_t name = nameOff[i];
            if (name < previousName) return fault(i, ": its name starts before the one of the entry before it");
            if (name > namesSize) return fault(i, ": its name starts past the end of the names");
            previousName = name;
            const uint32_t at = lowerOff[i];
            if (at >= lower.size())
                return fault(i, ": its lower-case name starts past the end of the lower-case names");
            if (i > 0 && at <= lowerOff[i - 1])
                return fault(i, ": its lower-case name does not start after the one of the entry before it");
            if (i > 0 && lower[at - 1] != '\0')
                return fault(i, ": the lower-case name before it has no 0 byte at its end");

            const auto id = static_cast<int64_t>(i);
            const int32_t up = parent[i];
            if (up < -1 || up >= id) return fault(i, ": its parent is not an entry before it");
            const int32_t first = firstChild[i];
            if (first != -1 && (first <= id || static_cast<size_t>(first) >= n || parent[first] != id))
                return fault(i, ": its first child is not an entry after it that it is the parent of");
            const int32_t next = nextSibling[i];
            if (next != -1 && (next < 0 || next >= id || parent[next] != up))
                return fault(i, ": its next sibling is not an entry before it with the same parent");
            deleted += (flags[i] & EntryFlag::deleted) != 0;
            if (listing) {
                if (first >= 0 && index.lean && FileIndex::mayLeaveContentsOut(flags[i]))
                    holders.push_back(static_cast<int32_t>(i));
                if (first >= 0) link(first);
                if (next >= 0) link(next);
            }
        }
        deletedInStretch = deleted;
        if (listing) listing->noteStretch(stretch, std::move(targets), std::move(holders));
        return std::nullopt;
    };
    std::vector<int64_t> deleted(stretches, 0);
    std::vector<std::optional<std::string>> faults(stretches);
    ParallelChunks::run(stretches, [&](size_t k, bool) { faults[k] = checkStretch(k, deleted[k]); });
    for (std::optional<std::string>& fault : faults)
        if (fault) return std::move(fault);
    read.deletedCount = std::accumulate(deleted.begin(), deleted.end(), int64_t{0});
    return std::nullopt;
}

// The file a read comes from: where, open, and its status when it was opened.
struct FileRead {
    const std::string& path;
    int fd;
    struct stat status;
};

// With `loadingLean`, the index as a loader wants it: of that leanness, and compacted unless the
// compaction would keep everything. A loader's read of a file notes that it passed the checks. A
// mapped read, searched once and dropped, takes such a note instead of checking the same file again,
// as what its searches read stays in bounds whatever the file holds (FileIndex::name, lowerName,
// parentOf, firstChildOf); a copied read is kept and edited by code that relies on every test, and
// checks every entry.
template <typename Source>
Expected<std::pair<FileIndex, uint64_t>> readIndex(const Source& source,
                                                   const std::shared_ptr<const void>& mapping = nullptr,
                                                   std::optional<bool> loadingLean = std::nullopt,
                                                   const FileRead* file = nullptr) {
    if (source.size() == 0) return Failure{"the file is empty"};
    char header[IndexFormat::headerBytes];
    if (!source.readAt(0, header, sizeof header)) return Failure{"the file is shorter than its header"};
    if (getScalar<uint32_t>(header) != IndexFormat::magic)
        return Failure{"the file does not begin as an index file does"};
    const auto eventId = getScalar<uint64_t>(header + IndexFormat::magicBytes);
    const Expected<Layout> layout = layoutOf(source);
    if (!layout) return Failure{layout.error()};

    FileIndex index;
    index.lean = loadingLean.value_or(false);
    Listing listing;
    if (!readArrays(source, *layout, index, mapping)) return Failure{"the file could not be read to its end"};
    std::optional<IndexCheckNote::Facts> noted =
        file && loadingLean && mapping ? IndexCheckNote::find(file->path, file->status, *loadingLean) : std::nullopt;
    bool everyListed = false;
    if (noted &&
        std::all_of(noted->holders.begin(), noted->holders.end(), [&](int32_t id) { return index.hasEntry(id); })) {
        index.deletedCount = noted->deletedCount;
        everyListed = noted->everyEntryListed;
        listing = Listing(std::move(noted->holders));
    } else {
        const timespec checkBegan = IndexNotes::realTimeNow();
        if (std::optional<std::string> fault = checkEntries(index, loadingLean ? &listing : nullptr))
            return Failure{std::move(*fault)};
        if (loadingLean) everyListed = listing.everyEntryListed(index.count());
        if (loadingLean && file)
            IndexCheckNote::take(file->path, file->status,
                                 {*loadingLean, index.deletedCount, everyListed, listing.holders()}, checkBegan);
    }
    if (loadingLean && !listing.compactionKeepsEverything(index, everyListed)) index = index.compacted();
    if (file && index.lower.isView()) {
        if (UniqueFd names{::fcntl(file->fd, F_DUPFD_CLOEXEC, 0)})
            index.mappedNames = std::make_shared<FileIndex::MappedNames>(FileIndex::MappedNames{
                std::move(names), (*layout)[IndexFormat::lower].offset, file->path, file->status,
                loadingLean ? NameTrigrams::ofSavedFile(index, file->path, file->status) : nullptr,
                loadingLean ? NameCountNote::ofSavedFile(index, file->path, file->status) : nullptr,
                loadingLean ? WordHolders::ofSavedFile(index, file->path, file->status) : nullptr});
    }
    return std::make_pair(std::move(index), eventId);
}

// Why RegularFile::open refused the path.
std::string unopenedReason(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "it could not be opened";
}

}  // namespace

// The file's bytes in order: the header and each array's count from `scalars`, each array's
// elements from the index itself (a little-endian copy of them on other machines).
struct FileIndex::FilePieces {
    std::string scalars;
    std::vector<std::string> swapped;
    std::vector<std::string_view> pieces;

    FilePieces(const FileIndex& index, uint64_t eventId) {
        scalars.reserve(IndexFormat::scalarBytes);  // never grows: the pieces point into it
        swapped.reserve(IndexFormat::arrayCount);
        putScalar<uint32_t>(scalars, IndexFormat::magic);
        putScalar<uint64_t>(scalars, eventId);
        size_t countsFrom = 0;
        forEachArray(index, [&](IndexFormat::Array, const auto& array) {
            using T = typename std::remove_cvref_t<decltype(array)>::value_type;
            putScalar<int64_t>(scalars, static_cast<int64_t>(array.size()));
            pieces.emplace_back(scalars.data() + countsFrom, scalars.size() - countsFrom);
            countsFrom = scalars.size();
            if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
                pieces.push_back(array.storedBytes());
            } else {
                std::string& copy = swapped.emplace_back();
                for (T value : array) putScalar<T>(copy, value);
                pieces.emplace_back(copy);
            }
        });
    }
};

std::string FileIndex::serialize(uint64_t eventId) const {
    const FilePieces file(*this, eventId);
    std::string out;
    size_t total = 0;
    for (const std::string_view piece : file.pieces) total += piece.size();
    out.reserve(total);
    for (const std::string_view piece : file.pieces) out.append(piece);
    return out;
}

Expected<void> FileIndex::writeFile(const std::string& path, uint64_t eventId) const {
    const FilePieces file(*this, eventId);
    return AtomicFile::write(path, file.pieces, 0600, AtomicFile::Links::replaced);
}

Expected<std::pair<FileIndex, uint64_t>> FileIndex::deserialize(std::string_view data) {
    MemorySource source(data);
    return readIndex(source);
}

Expected<std::pair<FileIndex, uint64_t>> FileIndex::readFile(const std::string& path, Reading reading) {
    return readFromFile(path, reading, std::nullopt);
}

Expected<std::pair<FileIndex, uint64_t>> FileIndex::readForLoading(const std::string& path, bool lean,
                                                                   Reading reading) {
    return readFromFile(path, reading, lean);
}

Expected<std::pair<FileIndex, uint64_t>> FileIndex::readFromFile(const std::string& path, Reading reading,
                                                                 std::optional<bool> loadingLean) {
    auto file = RegularFile::open(path);
    if (!file) return Failure{unopenedReason(path)};
    FileRead read{path, file->fd(), {}};
    if (::fstat(file->fd(), &read.status) != 0) return Failure{std::strerror(errno)};
    // The saved index is the program's own: another user's file there holds whatever they chose.
    if (loadingLean && read.status.st_uid != ::geteuid()) return Failure{"it belongs to another user"};
    if (static_cast<uint64_t>(file->size()) > maximumFileBytes) return Failure{"the file is larger than 4 GiB"};
    const auto bytes = static_cast<size_t>(file->size());
    if (reading == Reading::mapped && bytes > 0) {
        // Mapped at the size checked: every array lies inside it, and the program's own saves replace
        // the file rather than shorten it. Only the pages a search reads are ever mapped in.
        void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, file->fd(), 0);
        if (at != MAP_FAILED) {
            const std::shared_ptr<const void> mapping(
                at, [bytes](const void* begin) { ::munmap(const_cast<void*>(begin), bytes); });
            const MemorySource source(std::string_view(static_cast<const char*>(at), bytes));
            return readIndex(source, mapping, loadingLean, &read);
        }
    }
    FileSource source(file->fd(), bytes);
    return readIndex(source, nullptr, loadingLean, &read);
}

}  // namespace zarvo
