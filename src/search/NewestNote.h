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
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
    Reading forEach(Each&& each) const {
        return forEachIn(entries_, each);
    }
    // The entries in parts of equal counts (the last may hold fewer), in order, to be read side by
    // side with forEachIn(): part `i`, empty past the last. Found once for the note, as far as asked,
    // from the entries' lengths alone; past a damaged entry the rest is one part, whose reading tells
    // the damage.
    std::string_view part(size_t i) const;
    // forEach() over one of the parts, which tells an entry out of order inside it, not one out of
    // order with the part before: the caller compares their orders.
    template <typename Each>
    Reading forEachIn(std::string_view part, Each&& each) const;
    // Where the entry goes in the note's order: the later, the larger.
    static uint64_t orderOf(const Ranking::Entry& entry) {
        return uint64_t{~entry.mtime} << 32 | static_cast<uint32_t>(entry.id);
    }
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
    mutable std::mutex partsLock_;
    mutable std::vector<size_t> partEnds_;  // of the parts found so far, under partsLock_
};

template <typename Each>
NewestNote::Reading NewestNote::forEachIn(std::string_view part, Each&& each) const {
    uint64_t before = 0;  // the order of the entry before: the later, the larger
    for (size_t at = 0; at < part.size();) {
        if (part.size() - at < entryHead) return Reading::damaged;
        const char* bytes = part.data() + at;
        int32_t id = 0;
        uint32_t mtime = 0;
        uint16_t length = 0;
        uint64_t hash = 0;
        std::memcpy(&id, bytes, 4);
        std::memcpy(&mtime, bytes + 4, 4);
        std::memcpy(&length, bytes + 9, 2);
        std::memcpy(&hash, bytes + 11, 8);
        if (id <= 0 || static_cast<size_t>(id) >= indexEntries_ || part.size() - at - entryHead < length)
            return Reading::damaged;
        const Ranking::Entry entry{id, {bytes + entryHead, length}, static_cast<uint8_t>(bytes[8]), mtime, hash};
        const uint64_t order = orderOf(entry);
        if (order < before) return Reading::damaged;
        before = order;
        if (!each(entry)) return Reading::stopped;
        at += entryHead + length;
    }
    return Reading::ended;
}

}  // namespace zarvo
