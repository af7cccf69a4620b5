// index.bin: a magic, the last event id, then ten arrays, each a signed 64-bit count followed by
// its elements, all little-endian and unpadded.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <cerrno>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "index/FileIndex.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace zarvo {

namespace {

constexpr uint32_t magic = 0x314B5654;  // "TVK1" read as a little-endian word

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
    size_t remaining() const { return data_.size() - at_; }
    bool peek(size_t offset, void* into, size_t bytes) const {
        if (offset > data_.size() || data_.size() - offset < bytes) return false;
        std::memcpy(into, data_.data() + offset, bytes);
        return true;
    }
    bool take(void* into, size_t bytes) {
        if (remaining() < bytes) return false;
        if (bytes > 0) std::memcpy(into, data_.data() + at_, bytes);
        at_ += bytes;
        return true;
    }

private:
    std::string_view data_;
    size_t at_ = 0;
};

// The bytes of an open file, read straight into the arrays: no copy of the whole file is held.
// A file that turns out shorter than its size said is read no further.
class FileSource {
public:
    FileSource(int fd, size_t size) : fd_(fd), size_(size) {}
    size_t size() const { return size_; }
    size_t remaining() const { return size_ - at_; }
    // Reads at an offset without moving the position of take().
    bool peek(size_t offset, void* into, size_t bytes) const {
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
    bool take(void* into, size_t bytes) {
        if (remaining() < bytes) return false;
        auto* out = static_cast<char*>(into);
        for (size_t filled = 0; filled < bytes;) {
            const ssize_t got = ::read(fd_, out + filled, bytes - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            filled += static_cast<size_t>(got);
        }
        at_ += bytes;
        return true;
    }

private:
    int fd_;
    size_t size_;
    size_t at_ = 0;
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

template <typename Source>
class Reader {
public:
    explicit Reader(Source& source) : source_(source) {}

    template <typename T>
    std::optional<T> scalar() {
        char bytes[sizeof(T)];
        if (!source_.take(bytes, sizeof(T))) return std::nullopt;
        return getScalar<T>(bytes);
    }

    // One array: its count, then count elements. They pass through a small buffer that stays in
    // the cache, rather than into an array first filled with zeros only to be overwritten: on a
    // large index the zeros cost as much as the read itself.
    template <typename Array>
    bool getArr(Array& array) {
        using T = typename Array::value_type;
        const auto elementCount = scalar<int64_t>();
        if (!elementCount || *elementCount < 0) return false;
        const auto n = static_cast<uint64_t>(*elementCount);
        if (n > source_.remaining() / sizeof(T)) return false;
        array.clear();
        array.reserve(static_cast<size_t>(n));
        adviseHugePages(array.data(), array.capacity() * sizeof(T));
        T chunk[chunkBytes / sizeof(T)];
        for (size_t left = static_cast<size_t>(n); left > 0;) {
            const size_t taken = std::min(left, std::size(chunk));
            if (!source_.take(chunk, taken * sizeof(T))) return false;
            if constexpr (std::endian::native != std::endian::little && sizeof(T) > 1) {
                for (size_t i = 0; i < taken; ++i) chunk[i] = getScalar<T>(reinterpret_cast<const char*>(&chunk[i]));
            }
            array.insert(array.end(), chunk, chunk + taken);
            left -= taken;
        }
        return true;
    }

private:
    Source& source_;
};

// Every test of a read index in one pass over its entries: offsets that never decrease and stay
// inside their buffers, lower-case names each ended by its own 0 byte, parents before their
// children, and child lists that hold only children of their owner with ids that fall along the
// list, so that every walk of the tree ends and visits each entry once. Counts the deleted bit.
bool checkEntries(FileIndex& index) {
    const size_t n = index.count();
    const size_t namesSize = index.names.size();
    const std::string& lower = index.lower;
    if (lower.empty() || lower.back() != '\0' || index.lowerOff.back() >= lower.size()) return false;
    const int32_t* parent = index.parent.data();
    const int32_t* firstChild = index.firstChild.data();
    const int32_t* nextSibling = index.nextSibling.data();
    const uint32_t* nameOff = index.nameOff.data();
    const uint32_t* lowerOff = index.lowerOff.data();
    const uint8_t* flags = index.flags.data();
    int64_t deleted = 0;
    uint32_t previousName = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t name = nameOff[i];
        if (name < previousName || name > namesSize) return false;
        previousName = name;
        const uint32_t at = lowerOff[i];
        if (at >= lower.size() || (i > 0 && (at <= lowerOff[i - 1] || lower[at - 1] != '\0'))) return false;

        const auto id = static_cast<int64_t>(i);
        const int32_t up = parent[i];
        if (up < -1 || up >= id) return false;
        const int32_t first = firstChild[i];
        if (first != -1 && (first <= id || static_cast<size_t>(first) >= n || parent[first] != id)) return false;
        const int32_t next = nextSibling[i];
        if (next != -1 && (next < 0 || next >= id || parent[next] != up)) return false;
        deleted += (flags[i] & EntryFlag::deleted) != 0;
    }
    index.deletedCount = deleted;
    return true;
}

// Element widths of the ten arrays, in file order; the per-entry ones all hold the entry count.
constexpr std::array<size_t, 10> arrayWidths = {4, 4, 4, 1, 8, 4, 4, 1, 4, 1};
constexpr std::array<bool, 10> perEntryArray = {true, true, true, true, true, true, true, false, true, false};

// The ten counts are read and checked before anything is allocated, so that a damaged or sparse
// file whose first count is huge costs nothing: every array must fit in what the file holds (92 +
// 33 n + N + L bytes in all) and the per-entry arrays must agree.
template <typename Source>
bool countsFit(const Source& source) {
    size_t at = 12;
    uint64_t entries = 0;
    for (size_t k = 0; k < arrayWidths.size(); ++k) {
        char bytes[8];
        if (!source.peek(at, bytes, sizeof bytes)) return false;
        at += sizeof bytes;
        const auto count = getScalar<int64_t>(bytes);
        if (count < 0 || static_cast<uint64_t>(count) > (source.size() - at) / arrayWidths[k]) return false;
        const auto n = static_cast<uint64_t>(count);
        if (k == 0) entries = n;
        else if (perEntryArray[k] && n != entries) return false;
        at += static_cast<size_t>(n) * arrayWidths[k];
    }
    // Ids are signed 32-bit and offsets unsigned 32-bit.
    return entries > 0 && entries <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}

template <typename Source>
std::optional<std::pair<FileIndex, uint64_t>> readIndex(Source& source) {
    if (!countsFit(source)) return std::nullopt;
    Reader<Source> reader(source);
    const auto fileMagic = reader.template scalar<uint32_t>();
    if (!fileMagic || *fileMagic != magic) return std::nullopt;
    const auto eventId = reader.template scalar<uint64_t>();
    if (!eventId) return std::nullopt;

    FileIndex index;
    if (!reader.getArr(index.parent)) return std::nullopt;
    const size_t n = index.parent.size();
    // The counts were checked, but a file can change between the check and the read.
    if (n == 0 || n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    const auto perEntry = [&](auto& array) { return reader.getArr(array) && array.size() == n; };
    if (!perEntry(index.firstChild) || !perEntry(index.nextSibling) || !perEntry(index.flags) ||
        !perEntry(index.size) || !perEntry(index.mtime) || !perEntry(index.nameOff) || !reader.getArr(index.names) ||
        !perEntry(index.lowerOff) || !reader.getArr(index.lower)) {
        return std::nullopt;
    }
    if (!checkEntries(index)) return std::nullopt;
    return std::make_pair(std::move(index), *eventId);
}

}  // namespace

// The file's bytes in order: the header and each array's count from `scalars`, each array's
// elements from the index itself (a little-endian copy of them on other machines).
struct FileIndex::FilePieces {
    std::string scalars;
    std::vector<std::string> swapped;
    std::vector<std::string_view> pieces;

    FilePieces(const FileIndex& index, uint64_t eventId) {
        scalars.reserve(headerBytes);  // never grows: the pieces point into it
        swapped.reserve(arrayCount);
        putScalar<uint32_t>(scalars, magic);
        putScalar<uint64_t>(scalars, eventId);
        size_t countsFrom = 0;
        const auto add = [&](const auto& array) {
            using T = typename std::remove_cvref_t<decltype(array)>::value_type;
            putScalar<int64_t>(scalars, static_cast<int64_t>(array.size()));
            pieces.emplace_back(scalars.data() + countsFrom, scalars.size() - countsFrom);
            countsFrom = scalars.size();
            if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
                pieces.emplace_back(reinterpret_cast<const char*>(array.data()), array.size() * sizeof(T));
            } else {
                std::string& copy = swapped.emplace_back();
                for (T value : array) putScalar<T>(copy, value);
                pieces.emplace_back(copy);
            }
        };
        add(index.parent);
        add(index.firstChild);
        add(index.nextSibling);
        add(index.flags);
        add(index.size);
        add(index.mtime);
        add(index.nameOff);
        add(index.names);
        add(index.lowerOff);
        add(index.lower);
    }

    static constexpr size_t arrayCount = 10;
    static constexpr size_t headerBytes = 4 + 8 + 8 * arrayCount;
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

bool FileIndex::writeFile(const std::string& path, uint64_t eventId) const {
    const FilePieces file(*this, eventId);
    return AtomicFile::write(path, file.pieces, 0600);
}

std::optional<std::pair<FileIndex, uint64_t>> FileIndex::deserialize(std::string_view data) {
    MemorySource source(data);
    return readIndex(source);
}

std::optional<std::pair<FileIndex, uint64_t>> FileIndex::readFile(const std::string& path) {
    auto file = RegularFile::open(path);
    if (!file || file->size() <= 0 || static_cast<uint64_t>(file->size()) > maximumFileBytes) return std::nullopt;
    FileSource source(file->fd(), static_cast<size_t>(file->size()));
    return readIndex(source);
}

}  // namespace zarvo
