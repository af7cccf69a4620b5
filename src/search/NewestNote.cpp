#include "search/NewestNote.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "index/IndexNotes.h"
#include "search/TieOrder.h"

namespace zarvo {

namespace {

constexpr IndexNotes::Kind newestNote{".newest", "index newest entries 3"};

// Before the entries: how many the index has, and whether every one but those removed is noted.
constexpr size_t noteHead = 8 + 1;

// A sixty-fourth of what a note may hold, so that a reading of nearly all of it goes side by side on
// every processor, and a few hundred at least, so that one of only the first few stays on one.
size_t entriesPerPart(size_t indexEntries) { return std::max<size_t>(256, NewestNote::mostNoted(indexEntries) / 64); }

// Remaking the live index's costs about four scans of every name: a tree that keeps changing
// has its listings scan meanwhile.
constexpr std::chrono::milliseconds remadeAtMostEvery{1000};

// Newest first, ties by id, as keys of the time's complement and the id: from one pass over the
// times for the last time noted, so that only the entries noted are put in order.
std::vector<uint64_t> newestOf(const FileIndex& index, bool& every) {
    std::vector<uint32_t> times;
    times.reserve(index.count());
    for (size_t id = 1; id < index.count(); ++id)
        if (!index.isDeleted(static_cast<int64_t>(id))) times.push_back(~index.mtime[id]);
    const size_t noted = std::min(times.size(), NewestNote::mostNoted(index.count()));
    every = noted == times.size();
    if (noted == 0) return {};
    const auto last = times.begin() + static_cast<ptrdiff_t>(noted) - 1;
    std::nth_element(times.begin(), last, times.end());
    const uint32_t latest = *last;
    times = {};
    std::vector<uint64_t> order;
    order.reserve(noted);
    for (size_t id = 1; id < index.count(); ++id) {
        const uint32_t time = ~index.mtime[id];
        if (time <= latest && !index.isDeleted(static_cast<int64_t>(id))) order.push_back(uint64_t{time} << 32 | id);
    }
    std::sort(order.begin(), order.end());
    order.resize(noted);
    return order;
}

}  // namespace

std::string NewestNote::contentOf(const FileIndex& index) {
    bool every = false;
    const std::vector<uint64_t> order = newestOf(index, every);
    size_t bytes = noteHead;
    for (const uint64_t key : order)
        bytes +=
            entryHead + std::min<size_t>(index.lowerName(static_cast<int32_t>(key & UINT32_MAX)).size(), UINT16_MAX);
    std::string content(noteHead, '\0');
    content.reserve(bytes);
    const uint64_t entries = index.count();
    std::memcpy(content.data(), &entries, 8);
    content[8] = every ? 1 : 0;
    for (const uint64_t key : order) {
        const auto id = static_cast<int32_t>(key & UINT32_MAX);
        const uint32_t mtime = index.mtime[static_cast<size_t>(id)];
        const std::string_view name = index.lowerName(id);
        const auto length = static_cast<uint16_t>(std::min<size_t>(name.size(), UINT16_MAX));
        const uint64_t hash = TieOrder::hashOf(index, id);
        char head[entryHead];
        std::memcpy(head, &id, 4);
        std::memcpy(head + 4, &mtime, 4);
        head[8] = static_cast<char>(index.flags[static_cast<size_t>(id)]);
        std::memcpy(head + 9, &length, 2);
        std::memcpy(head + 11, &hash, 8);
        content.append(head, sizeof head);
        content.append(name.substr(0, length));
    }
    return content;
}

std::shared_ptr<const NewestNote> NewestNote::ofSavedFile(const FileIndex& index) {
    const FileIndex::MappedNames* file = index.mappedNames.get();
    if (!file || !index.searchedOnce || index.count() < 2) return nullptr;
    const std::optional<IndexNotes::OpenNote> note = IndexNotes::openOrTake(
        file->path, file->status, newestNote, [&] { return contentOf(index); },
        [&](const IndexNotes::OpenNote& open) {
            // A note of another count is another index's.
            uint64_t entries = 0;
            return open.contentBytes >= noteHead &&
                   ::pread(open.file.fd(), &entries, sizeof entries, static_cast<off_t>(open.contentAt)) ==
                       static_cast<ssize_t>(sizeof entries) &&
                   entries == index.count();
        });
    if (!note) return nullptr;
    std::shared_ptr<const char> mapping = IndexNotes::mapped(*note);
    if (!mapping) return nullptr;
    const std::string_view content(mapping.get() + note->contentAt, note->contentBytes);
    return read(std::move(mapping), content);
}

std::shared_ptr<const NewestNote> NewestNote::read(std::shared_ptr<const void> owner, std::string_view content) {
    uint64_t entries = 0;
    std::memcpy(&entries, content.data(), sizeof entries);
    return std::shared_ptr<const NewestNote>(
        new NewestNote(std::move(owner), content.substr(noteHead), entries, content[8] == 1));
}

std::string_view NewestNote::part(size_t i) const {
    const size_t perPart = entriesPerPart(indexEntries_);
    std::lock_guard guard(partsLock_);
    while (partEnds_.size() <= i) {
        size_t at = partEnds_.empty() ? 0 : partEnds_.back();
        if (at == entries_.size()) return {};
        for (size_t entry = 0; entry < perPart && at < entries_.size(); ++entry) {
            uint16_t length = 0;
            if (entries_.size() - at >= entryHead) std::memcpy(&length, entries_.data() + at + 9, 2);
            if (entries_.size() - at < entryHead || entries_.size() - at - entryHead < length) {
                at = entries_.size();
                break;
            }
            at += entryHead + length;
        }
        partEnds_.push_back(at);
    }
    const size_t begin = i == 0 ? 0 : partEnds_[i - 1];
    return entries_.substr(begin, partEnds_[i] - begin);
}

std::shared_ptr<const NewestNote> NewestNote::ofLiveIndex(const FileIndex& index, GuardedIndex::Version version) {
    struct Kept {
        std::mutex lock;
        const FileIndex* index = nullptr;
        GuardedIndex::Version version;
        std::shared_ptr<const NewestNote> note;
        std::chrono::steady_clock::time_point made;
        bool making = false;
    };
    // An index without a serial is not told from another at its place.
    if (version.serial == 0) return nullptr;
    static Kept kept;
    std::unique_lock guard(kept.lock);
    if (kept.index == &index && kept.version == version) return kept.note;
    const auto now = std::chrono::steady_clock::now();
    if (kept.making || (kept.index == &index && now - kept.made < remadeAtMostEvery)) return nullptr;
    // Made outside the lock, which other reads of the note pass through; the index's lock, shared by
    // the caller, keeps it at `version` meanwhile.
    kept.making = true;
    guard.unlock();
    auto content = std::make_shared<const std::string>(index.count() < 2 ? std::string() : contentOf(index));
    std::shared_ptr<const NewestNote> note = content->empty() ? nullptr : read(content, *content);
    guard.lock();
    kept.index = &index;
    kept.version = version;
    kept.note = note;
    kept.made = now;
    kept.making = false;
    return note;
}

}  // namespace zarvo
