// index.bin: a magic, the last event id, then ten arrays, each a signed 64-bit count followed by
// its elements, all little-endian and unpadded.

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

#include "index/FileIndex.h"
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
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>(static_cast<U>(static_cast<unsigned char>(at[i])) << (8 * i));
    return static_cast<T>(bits);
}

template <typename Array>
void putArr(std::string& out, const Array& array) {
    using T = typename Array::value_type;
    putScalar<int64_t>(out, static_cast<int64_t>(array.size()));
    if constexpr (std::endian::native == std::endian::little) {
        out.append(reinterpret_cast<const char*>(array.data()), array.size() * sizeof(T));
    } else {
        for (T value : array) putScalar<T>(out, value);
    }
}

class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}

    bool skip(size_t bytes) {
        if (data_.size() - at_ < bytes) return false;
        at_ += bytes;
        return true;
    }

    template <typename T>
    std::optional<T> scalar() {
        if (data_.size() - at_ < sizeof(T)) return std::nullopt;
        const T value = getScalar<T>(data_.data() + at_);
        at_ += sizeof(T);
        return value;
    }

    // One array: its count, then count elements, copied in bulk.
    template <typename Array>
    bool getArr(Array& array) {
        using T = typename Array::value_type;
        const auto elementCount = scalar<int64_t>();
        if (!elementCount || *elementCount < 0) return false;
        const auto n = static_cast<uint64_t>(*elementCount);
        const size_t remaining = data_.size() - at_;
        if (n > remaining / sizeof(T)) return false;
        const size_t bytes = static_cast<size_t>(n) * sizeof(T);
        array.resize(static_cast<size_t>(n));
        if constexpr (std::endian::native == std::endian::little) {
            if (bytes > 0) std::memcpy(array.data(), data_.data() + at_, bytes);
        } else {
            for (size_t i = 0; i < array.size(); ++i) array[i] = getScalar<T>(data_.data() + at_ + i * sizeof(T));
        }
        at_ += bytes;
        return true;
    }

private:
    std::string_view data_;
    size_t at_ = 0;
};

// Offsets into a buffer: never decreasing and never past its end.
bool offsetsFit(const std::vector<uint32_t>& offsets, size_t bufferSize) {
    uint32_t previous = 0;
    for (uint32_t offset : offsets) {
        if (offset < previous || offset > bufferSize) return false;
        previous = offset;
    }
    return true;
}

// Every lower-case name ends with its own 0 byte, so each holds at least one byte.
bool lowerNamesTerminated(const std::vector<uint32_t>& offsets, const std::string& lower) {
    if (lower.empty() || lower.back() != '\0' || offsets.back() >= lower.size()) return false;
    for (size_t i = 1; i < offsets.size(); ++i) {
        if (offsets[i] == offsets[i - 1] || lower[offsets[i] - 1] != '\0') return false;
    }
    return true;
}

// Parents come before their children, and every child list holds only children of its owner,
// with ids that fall along the list: every walk of the tree ends, and visits each entry once.
bool treeIsSound(const FileIndex& index) {
    const auto n = static_cast<int64_t>(index.count());
    for (int64_t i = 0; i < n; ++i) {
        const auto at = static_cast<size_t>(i);
        const int32_t up = index.parent[at];
        if (up < -1 || up >= i) return false;
        const int32_t first = index.firstChild[at];
        if (first != -1 && (first <= i || first >= n || index.parent[static_cast<size_t>(first)] != i)) return false;
        const int32_t next = index.nextSibling[at];
        if (next != -1 && (next < 0 || next >= i || index.parent[static_cast<size_t>(next)] != up)) return false;
    }
    return true;
}

}  // namespace

std::string FileIndex::serialize(uint64_t eventId) const {
    std::string out;
    out.reserve(names.size() + 40 * count() + lower.size() + 256);
    putScalar<uint32_t>(out, magic);
    putScalar<uint64_t>(out, eventId);
    putArr(out, parent);
    putArr(out, firstChild);
    putArr(out, nextSibling);
    putArr(out, flags);
    putArr(out, size);
    putArr(out, mtime);
    putArr(out, nameOff);
    putArr(out, names);
    putArr(out, lowerOff);
    putArr(out, lower);
    return out;
}

std::optional<std::pair<FileIndex, uint64_t>> FileIndex::deserialize(std::string_view data) {
    Reader reader(data);
    const auto fileMagic = reader.scalar<uint32_t>();
    if (!fileMagic || *fileMagic != magic) return std::nullopt;
    const auto eventId = reader.scalar<uint64_t>();
    if (!eventId) return std::nullopt;

    FileIndex index;
    if (!reader.getArr(index.parent) || !reader.getArr(index.firstChild) || !reader.getArr(index.nextSibling) ||
        !reader.getArr(index.flags) || !reader.getArr(index.size) || !reader.getArr(index.mtime) ||
        !reader.getArr(index.nameOff) || !reader.getArr(index.names) || !reader.getArr(index.lowerOff) ||
        !reader.getArr(index.lower)) {
        return std::nullopt;
    }

    const size_t n = index.parent.size();
    // Ids are signed 32-bit and offsets unsigned 32-bit.
    if (n == 0 || n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    if (index.firstChild.size() != n || index.nextSibling.size() != n || index.flags.size() != n ||
        index.size.size() != n || index.mtime.size() != n || index.nameOff.size() != n || index.lowerOff.size() != n) {
        return std::nullopt;
    }
    if (!offsetsFit(index.nameOff, index.names.size()) || !offsetsFit(index.lowerOff, index.lower.size()) ||
        !lowerNamesTerminated(index.lowerOff, index.lower) || !treeIsSound(index)) {
        return std::nullopt;
    }

    for (uint8_t entryFlags : index.flags) {
        if (entryFlags & EntryFlag::deleted) ++index.deletedCount;
    }
    return std::make_pair(std::move(index), *eventId);
}

std::optional<std::pair<FileIndex, uint64_t>> FileIndex::readFile(const std::string& path) {
    const auto data = readRegularFile(path, maximumFileBytes);
    if (!data) return std::nullopt;
    return deserialize(*data);
}

}  // namespace zarvo
