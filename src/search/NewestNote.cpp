#include "search/NewestNote.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "index/IndexNotes.h"
#include "search/TieOrder.h"

namespace zarvo {

namespace {

constexpr IndexNotes::Kind newestNote{".newest", "index newest entries 2"};

// Before the entries: how many the index has, and whether every one but those removed is noted.
constexpr size_t noteHead = 8 + 1;

size_t mostNoted(size_t indexEntries) { return indexEntries / 8; }

}  // namespace

std::string NewestNote::contentOf(const FileIndex& index) {
    // Newest first, ties by id.
    std::vector<uint64_t> order;
    order.reserve(index.count());
    for (size_t id = 1; id < index.count(); ++id)
        if (!index.isDeleted(static_cast<int64_t>(id))) order.push_back(uint64_t{~index.mtime[id]} << 32 | id);
    const bool every = order.size() <= mostNoted(index.count());
    if (!every) {
        const auto last = order.begin() + static_cast<ptrdiff_t>(mostNoted(index.count()));
        std::nth_element(order.begin(), last, order.end());
        order.erase(last, order.end());
    }
    std::sort(order.begin(), order.end());
    std::string content(noteHead, '\0');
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
    const size_t bytes = note->contentAt + note->contentBytes;
    void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, note->file.fd(), 0);
    if (at == MAP_FAILED) return nullptr;
    std::shared_ptr<const void> mapping(at, [bytes](const void* begin) { ::munmap(const_cast<void*>(begin), bytes); });
    const char* content = static_cast<const char*>(at) + note->contentAt;
    const std::string_view noted(content + noteHead, note->contentBytes - noteHead);
    return std::shared_ptr<const NewestNote>(new NewestNote(std::move(mapping), noted, index.count(), content[8] == 1));
}

}  // namespace zarvo
