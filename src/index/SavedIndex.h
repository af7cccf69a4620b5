#pragma once
// The live index's file, index.bin in the support folder: its load at start, with why a file found
// there was refused, and its saves, with why the latest did not write the file. Readable from any
// thread; loaded and written on the index queue.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "index/FileIndex.h"
#include "platform/Expected.h"
#include "platform/IndexSettings.h"

namespace zarvo {

class SavedIndex {
public:
    // `settings`: where the saves note whether the file was built lean.
    explicit SavedIndex(IndexSettings& settings) : settings_(settings) {}

    // In the support folder (Paths::supportDir()).
    static std::string path();
    // Whether a save compacts the live index first: deleted entries weigh too much.
    static bool compactsAtSave(int64_t entries, int64_t deleted);

    // The saved index and the id of the last event it holds, read for the start (lean: the setting
    // "indexSystem" is off); nothing when there is none, or none to use, and then atStart() tells why.
    std::optional<std::pair<FileIndex, uint64_t>> loadAtStart(bool lean);
    // Fails with why the saved index found at start was not loaded; succeeds when it was, or when
    // there was none. Set before the start's walk is told.
    Expected<void> atStart() const;

    // Writes `index`, which holds the events up to `lastEventId`: answers whether it wrote the file.
    bool write(const FileIndex& index, uint64_t lastEventId);
    // The latest save: fails with why it did not write index.bin, as one line for the user; succeeds
    // when it wrote the file or no save ran yet.
    Expected<void> lastSave() const;
    // From now on each failed save says why on stderr, once for each kind of failure until a save
    // succeeds again: for the long-running application, whose saves nobody waits for.
    void reportFailures();

private:
    void noteWrite(const Expected<void>& written);
    static std::string failureText(const std::string& problem);

    IndexSettings& settings_;
    mutable std::mutex lock_;
    std::optional<std::string> refusal_;
    std::optional<std::string> problem_;
    bool reportsFailures_ = false;
    std::set<std::string> reportedProblems_;
};

}  // namespace zarvo
