#pragma once
// The newest entries of a saved index, newest first, each with its time, flags, hash in the tie
// order and lower-case name, kept in a note beside the file (IndexNotes): the tool's listing of the
// first few of a word that most names hold ranks the newest first, and reads them in one stretch of
// the note instead of the pages of every name and folder name. A sixteenth of the entries at most,
// so that the note stays small beside the file; a listing that needs more scans every name. A
// damaged note can misplace entries in an order, never read past its end: an entry out of order or
// not in the index ends the reading. The application keeps the same of its live index in memory,
// for the same listing without a scan of every name.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "index/GuardedIndex.h"
#include "search/Ranking.h"

namespace zarvo {

class FileIndex;

class NewestNote {
public:
    // For the saved file that `index` is read in place from, to be searched once: the note, else one
    // built from the index and noted, when the file is settled enough for a note to hold (the build
    // sorts every entry by its time); nullptr otherwise, and for any other index.
    static std::shared_ptr<const NewestNote> ofSavedFile(const FileIndex& index);
    // For the live index as `version` tells it: the entries kept in memory since the last read that
    // found the index at another version, made again by it. The edits of a busy tree remake them at
    // most once a second; nullptr while they wait, while another read remakes them, and for an index
    // without a serial.
    static std::shared_ptr<const NewestNote> ofLiveIndex(const FileIndex& index, GuardedIndex::Version version);

    enum class Reading { stopped, ended, damaged };
    // Calls each(const Ranking::Entry&) with the noted entries, newest first, ties by id, until it
    // answers false (stopped) or the note ends.
    template <typename Each>
    Reading forEach(Each&& each) const;
    // Whether the note holds every entry of the index but those removed.
    bool holdsEvery() const { return holdsEvery_; }
    // How many entries of an index of this many a note holds at most.
    static size_t mostNoted(size_t indexEntries) { return indexEntries / 16; }

private:
    // Per entry: id, time, flags, the name's length in two bytes, the tie order's hash, the name.
    static constexpr size_t entryHead = 4 + 4 + 1 + 2 + 8;

    // What the note of the index holds.
    static std::string contentOf(const FileIndex& index);

    // The note of contentOf() at `content`, which `owner` keeps.
    static std::shared_ptr<const NewestNote> read(std::shared_ptr<const void> owner, std::string_view content);

    NewestNote(std::shared_ptr<const void> owner, std::string_view entries, size_t indexEntries, bool holdsEvery)
        : owner_(std::move(owner)), entries_(entries), indexEntries_(indexEntries), holdsEvery_(holdsEvery) {}

    // The note mapped in place, of which a listing reads only the first stretch (the program's own
    // notes are replaced, never shortened, while they are mapped), or the live index's in memory.
    std::shared_ptr<const void> owner_;
    std::string_view entries_;
    size_t indexEntries_;
    bool holdsEvery_;
};

template <typename Each>
NewestNote::Reading NewestNote::forEach(Each&& each) const {
    uint64_t before = 0;  // the order of the entry before: the later, the larger
    for (size_t at = 0; at < entries_.size();) {
        if (entries_.size() - at < entryHead) return Reading::damaged;
        const char* bytes = entries_.data() + at;
        int32_t id = 0;
        uint32_t mtime = 0;
        uint16_t length = 0;
        uint64_t hash = 0;
        std::memcpy(&id, bytes, 4);
        std::memcpy(&mtime, bytes + 4, 4);
        std::memcpy(&length, bytes + 9, 2);
        std::memcpy(&hash, bytes + 11, 8);
        const uint64_t order = uint64_t{~mtime} << 32 | static_cast<uint32_t>(id);
        if (id <= 0 || static_cast<size_t>(id) >= indexEntries_ || order < before ||
            entries_.size() - at - entryHead < length)
            return Reading::damaged;
        before = order;
        const Ranking::Entry entry{id, {bytes + entryHead, length}, static_cast<uint8_t>(bytes[8]), mtime, hash};
        if (!each(entry)) return Reading::stopped;
        at += entryHead + length;
    }
    return Reading::ended;
}

}  // namespace zarvo
