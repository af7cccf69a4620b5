#pragma once
// Indexes that tests build by hand: each entry given by named fields, the folders on its way made
// where missing, so that a test says which files it holds rather than how FileIndex appends them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "app/AppModel.h"
#include "index/FileIndex.h"
#include "index/IndexKeeper.h"

namespace zarvo::test {

// One entry of a hand-built index. Below a folder (`in` not -1), `name` may be a path of pieces
// joined by "/": the folders on the way are made where missing (without a time), and the entry is
// its last piece.
struct Entry {
    std::string_view name;
    int32_t in = 0;  // the folder it lies in: the root unless told; -1 makes it a root
    bool folder = false;
    bool link = false;
    int64_t size = 0;
    uint32_t mtime = 0;
};

// The id of the folder at `path` below `in`, its folders made where missing (without a time).
inline int32_t folderAt(FileIndex& index, std::string_view path, int32_t in = 0) {
    int32_t folder = in;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view piece = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (piece.empty()) continue;
        const std::optional<int32_t> existing = index.child(folder, piece);
        folder = existing ? *existing : index.append(piece, folder, true, false, 0, 0);
    }
    return folder;
}

// The same for a folder on disk (an absolute path): its folders are the user's own, as though they
// lay anywhere but below /tmp, which the entry rules count as the system's.
inline int32_t ownFoldersAt(FileIndex& index, std::string_view path) {
    const int32_t folder = folderAt(index, path);
    for (int32_t id = folder; id > 0; id = index.parent[static_cast<size_t>(id)])
        index.flags[static_cast<size_t>(id)] &= static_cast<uint8_t>(~EntryFlag::noisy);
    return folder;
}

// Appends the entry, and the folders on its way, to the index; answers the entry's id.
inline int32_t add(FileIndex& index, const Entry& entry) {
    const size_t slash = entry.in < 0 ? std::string_view::npos : entry.name.rfind('/');
    if (slash == std::string_view::npos)
        return index.append(entry.name, entry.in, entry.folder, entry.link, entry.size, entry.mtime);
    return index.append(entry.name.substr(slash + 1), folderAt(index, entry.name.substr(0, slash), entry.in),
                        entry.folder, entry.link, entry.size, entry.mtime);
}

// The root folder of a new index (named "" as a walk of "/" names it, unless told).
inline int32_t addRoot(FileIndex& index, std::string_view name = "") {
    return add(index, {.name = name, .in = -1, .folder = true});
}

// An index with its root, filled entry by entry, then handed over whole.
class IndexBuilder {
public:
    IndexBuilder() { addRoot(index_); }

    int32_t add(const Entry& entry) { return test::add(index_, entry); }
    int32_t folderAt(std::string_view path) { return test::folderAt(index_, path); }
    int32_t ownFoldersAt(std::string_view path) { return test::ownFoldersAt(index_, path); }

    const FileIndex& index() const { return index_; }
    FileIndex& index() { return index_; }
    FileIndex take() && { return std::move(index_); }
    // A copy of the index in place of the model's live one, as a new index.
    void installIn(AppModel& model) const { model.keeper().live().install(index_); }

private:
    FileIndex index_;
};

}  // namespace zarvo::test
