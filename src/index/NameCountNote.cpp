/*
 * Turns an index's per-name counts into one byte per entry, has IndexNotes open or take the note,
 * and maps it. Lookups then read single bytes of that mapping, which the object keeps alive.
 */
#include "index/NameCountNote.h"

#include <algorithm>
#include <optional>

#include "index/FileIndex.h"
#include "index/IndexNotes.h"

namespace zarvo {

namespace {

constexpr IndexNotes::Kind countsNote{".counts", "index name counts 1"};

std::string built(const FileIndex& index) {
    const std::vector<uint32_t> counts = index.countsOfEveryName();
    std::string content(counts.size(), '\0');
    // Without the cap the cast would wrap: 300 would be stored as 44 instead of 255.
    for (size_t i = 0; i < counts.size(); ++i)
        content[i] = static_cast<char>(std::min(counts[i], NameCountNote::mostNoted));
    return content;
}

}  // namespace

NameCountNote::NameCountNote(std::shared_ptr<const void> mapping, const uint8_t* counts, size_t entries)
    : mapping_(std::move(mapping)), counts_(counts), entries_(entries) {}

std::shared_ptr<const NameCountNote> NameCountNote::ofSavedFile(const FileIndex& index, const std::string& path,
                                                                const struct stat& status) {
    if (index.count() < 2) return nullptr;
    const std::optional<IndexNotes::OpenNote> note = IndexNotes::openOrTake(
        path, status, countsNote, [&] { return built(index); },
        [&](const IndexNotes::OpenNote& open) { return open.contentBytes == index.count(); });
    if (!note) return nullptr;
    std::shared_ptr<const char> mapping = IndexNotes::mapped(*note);
    if (!mapping) return nullptr;
    // Taken before the mapping is moved from, since get() would then return null.
    const auto* counts = reinterpret_cast<const uint8_t*>(mapping.get() + note->contentAt);
    return std::shared_ptr<const NameCountNote>(new NameCountNote(std::move(mapping), counts, index.count()));
}

std::vector<uint32_t> NameCountNote::countsOf(const std::vector<int32_t>& ids) const {
    std::vector<uint32_t> counts;
    counts.reserve(ids.size());
    for (const int32_t id : ids) {
        // The sign is tested first, as a negative id would cast to a huge index.
        const bool held = id >= 0 && static_cast<size_t>(id) < entries_;
        counts.push_back(std::max<uint32_t>(held ? counts_[static_cast<size_t>(id)] : 1, 1));
    }
    return counts;
}

}  // namespace zarvo
