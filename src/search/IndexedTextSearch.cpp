/*
 * Answers a word query in two stages: it picks candidate files from the index, then reads their
 * contents with the index released. newestReadableFiles() copies out paths and sizes, so the
 * second stage needs nothing from the index. filesWithWordsStarting() goes through them in that
 * order, charging each against the byte and time bounds, and returns what it has found when a
 * bound or a cancellation stops it.
 */
#include "search/IndexedTextSearch.h"

#include <algorithm>

#include "index/FileIndex.h"
#include "platform/Text.h"
#include "search/ContentReader.h"
#include "search/ContentText.h"
#include "search/NewestFiles.h"

namespace zarvo {

namespace {
constexpr size_t cancelPollEntries = 65'536;
}

// Trailing slashes are cut so that "/home/a//" is looked up as "/home/a", while "/" alone stays.
// The clock is held by reference and must outlive this object.
IndexedTextSearch::IndexedTextSearch(GuardedIndex index, std::string homeFolder, Bounds bounds, const Clock& clock)
    : index_(index), home_(std::move(homeFolder)), bounds_(bounds), clock_(clock) {
    while (home_.size() > 1 && home_.back() == '/') home_.pop_back();
}

std::vector<IndexedTextSearch::Candidate> IndexedTextSearch::newestReadableFiles(const FileIndex& index,
                                                                                 const StopToken& cancelled) const {
    // A home folder that is not indexed, or is deleted, gives no candidates and so an empty
    // answer.
    const auto home = index.lookup(home_);
    if (!home || index.isDeleted(*home)) return {};

    NewestFiles newest(bounds_.files);
    std::vector<int32_t> folders{*home};
    size_t visited = 0;
    // A folder with either flag is never pushed, so everything below it is left out too.
    constexpr uint8_t skipped = EntryFlag::deleted | EntryFlag::noisy;
    while (!folders.empty()) {
        const int32_t folder = folders.back();
        folders.pop_back();
        for (int32_t child = index.firstChildOf(folder); child >= 0; child = index.nextChildOf(folder, child)) {
            // Skipped entries count as visited as well. A cancelled walk gives no files, not a
            // partial choice.
            if (++visited % cancelPollEntries == 0 && cancelled.stopRequested()) return {};
            const auto at = static_cast<size_t>(child);
            const uint8_t flags = index.flags[at];
            if (flags & skipped) continue;
            if (flags & EntryFlag::folder) {
                folders.push_back(child);
                continue;
            }
            if (flags & EntryFlag::link) continue;
            if (index.size[at] > ContentReader::sizeLimit) continue;
            // Of equal times the smaller id goes first.
            const auto tie = static_cast<uint32_t>(child);
            // The cheap time test comes first, so names are read only for files that could still
            // be kept.
            if (newest.wouldKeep(index.mtime[at], tie) && ContentReader::isReadableName(index.name(child)))
                newest.add(index.mtime[at], tie, child);
        }
    }
    std::vector<Candidate> files;
    // Sorting ends the heap order that add() relies on, so this comes after the last add().
    for (const int32_t id : newest.newestFirst())
        files.push_back({index.path(id), index.size[static_cast<size_t>(id)]});
    return files;
}

std::vector<std::string> IndexedTextSearch::filesWithWordsStarting(const std::vector<std::string>& stems, size_t limit,
                                                                   const StopToken& cancelled) {
    if (stems.empty() || limit == 0) return {};
    std::vector<std::string> folded;
    for (const std::string& stem : stems) {
        folded.push_back(normalisedLower(stem));
        // One stem that folds to nothing empties the whole answer, as no file could be said to
        // match it.
        if (folded.back().empty()) return {};
    }

    // Taken before the walk, so the time spent picking files counts against the bound too.
    const TimePoint start = clock_.now();
    const std::vector<Candidate> files =
        index_.read([&](const FileIndex& index) { return newestReadableFiles(index, cancelled); });
    std::vector<std::string> paths;
    uint64_t bytes = 0;
    for (const Candidate& file : files) {
        if (cancelled.stopRequested()) break;
        const Duration left = bounds_.time - (clock_.now() - start);
        if (left < Duration::zero()) break;
        const auto size = static_cast<uint64_t>(std::max<int64_t>(file.size, 0));
        // With a bound of 256 MiB and 250 used, a 10 MiB file is passed over and a later one of 4
        // MiB is read. The size is charged before reading, so a file that then gives no text has
        // still used its share.
        if (bytes + size > bounds_.bytes) continue;  // a smaller file may still fit
        bytes += size;
        const auto text = ContentReader::text(file.path, left);
        if (!text) continue;
        const std::string content = ContentText::folded(*text);
        // Each stem must start some word of the file, in whatever order they occur.
        const bool all = std::all_of(folded.begin(), folded.end(), [&](const std::string& stem) {
            return ContentText::containsAtWordStart(content, stem);
        });
        if (!all) continue;
        paths.push_back(file.path);
        if (paths.size() >= limit) break;
    }
    return paths;
}

}  // namespace zarvo
