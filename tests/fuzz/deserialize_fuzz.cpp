// Any bytes given to the index file reader must be rejected or give an index that every operation
// can walk: no crash, no endless loop, no read outside the arrays.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "index/FileIndex.h"

using zarvo::FileIndex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
    auto read = FileIndex::deserialize(std::string_view(reinterpret_cast<const char*>(data), length));
    if (!read) return 0;
    FileIndex& index = read->first;

    // What the loaders and the searchers do with a read index.
    const FileIndex compact = index.compacted();
    for (size_t i = 0; i < index.count(); ++i) {
        const auto id = static_cast<int32_t>(i);
        (void)index.name(id);
        (void)index.nameCount(id);
        (void)index.children(id);
        const std::string path = index.path(id);
        (void)index.lowerPath(id);
        (void)index.lookup(path);
    }
    for (size_t offset = 0; offset < index.lower.size(); ++offset) (void)index.indexForLowerOffset(offset);

    FileIndex grafted = compact;
    grafted.graft(index, 0, true);
    index.lean = true;
    (void)index.compacted();
    for (size_t i = index.count(); i-- > 0;) index.remove(static_cast<int32_t>(i));

    // What is written again reads back.
    if (!FileIndex::deserialize(compact.serialize(read->second))) __builtin_trap();
    return 0;
}
