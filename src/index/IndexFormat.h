#pragma once
// index.bin, as a reader of it needs it. Every number is little-endian, nothing is padded:
//
//   offset 0   magic        4 bytes, "TVK1"
//   offset 4   event id     8 bytes, unsigned: the last file-system event the index reflects
//   offset 12  ten arrays in the order of `Array`, each an 8-byte signed count followed by that
//              many elements of the array's width; bytes after the tenth are ignored
//
// The eight per-entry arrays hold one element per entry, the position being the entry id; the
// names and the lower-case names are bytes, each lower-case name followed by a 0 byte. Deleted
// entries are stored like the others, with their flag; the deleted count and the leanness are
// not stored. A file of n entries, N bytes of names and L of lower-case names is
// 92 + 33 n + N + L bytes long.
//
// The notes beside the file (index.bin.checked, .trigrams, .words) are caches, each described
// where it is taken: a reader of the index may ignore them and loses nothing but time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace zarvo {

// The bits of an entry's flags.
namespace EntryFlag {
inline constexpr uint8_t folder = 0x01;
inline constexpr uint8_t deleted = 0x02;
inline constexpr uint8_t noisy = 0x04;
inline constexpr uint8_t link = 0x08;
inline constexpr uint8_t bundle = 0x10;
inline constexpr uint8_t insideCopyFolder = 0x20;
inline constexpr uint8_t copyFolder = 0x40;
}  // namespace EntryFlag

namespace IndexFormat {

inline constexpr uint32_t magic = 0x314B5654;  // "TVK1" read as a little-endian word
inline constexpr size_t magicBytes = 4;
inline constexpr size_t eventIdBytes = 8;
inline constexpr size_t countBytes = 8;
inline constexpr size_t headerBytes = magicBytes + eventIdBytes;  // where the first array's count lies

// The elements of the arrays.
using EntryId = int32_t;  // -1 for none
using Flags = uint8_t;  // EntryFlag bits
using Size = int64_t;  // bytes, -1 where unknown
using Seconds = uint32_t;  // modification time, seconds since 1970
using NameOffset = uint32_t;  // where a name starts in its buffer

// The arrays in file order.
enum Array : size_t {
    parent,  // EntryId, -1 for the root
    firstChild,  // EntryId, the newest child
    nextSibling,  // EntryId, the next older sibling
    flags,  // Flags
    size,  // Size
    mtime,  // Seconds
    nameOff,  // NameOffset into names
    names,  // bytes: the names as stored, back to back
    lowerOff,  // NameOffset into lower
    lower,  // bytes: every name's lower-case form, each followed by 0
    arrayCount
};

struct ArrayShape {
    size_t width;  // bytes of one element
    bool perEntry;  // one element per entry
};
inline constexpr std::array<ArrayShape, arrayCount> arrays = {{
    {sizeof(EntryId), true},
    {sizeof(EntryId), true},
    {sizeof(EntryId), true},
    {sizeof(Flags), true},
    {sizeof(Size), true},
    {sizeof(Seconds), true},
    {sizeof(NameOffset), true},
    {1, false},
    {sizeof(NameOffset), true},
    {1, false},
}};

// Every count and the event id, after the magic.
inline constexpr size_t scalarBytes = headerBytes + countBytes * arrayCount;

// Ids are signed 32-bit: no file holds more entries.
inline constexpr size_t mostEntries = static_cast<size_t>(std::numeric_limits<EntryId>::max());

}  // namespace IndexFormat

}  // namespace zarvo
