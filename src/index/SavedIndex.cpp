#include "index/SavedIndex.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace zarvo {

std::string SavedIndex::path() { return Paths::supportDir() + "/index.bin"; }

bool SavedIndex::compactsAtSave(int64_t entries, int64_t deleted) {
    return entries <= 499'999 ? deleted > 50'000 : deleted > entries / 10;
}

std::optional<std::pair<FileIndex, uint64_t>> SavedIndex::loadAtStart(bool lean) {
    // Copies of the index left by a process that ended during a save.
    AtomicFile::removeAbandoned(Paths::supportDir());
    auto saved = FileIndex::readForLoading(path(), lean);
    if (saved && saved->second != 0) return std::move(*saved);
    std::error_code unknown;
    if (std::filesystem::exists(path(), unknown)) {
        std::lock_guard guard(lock_);
        refusal_ = saved ? "it records no event" : saved.error();
    }
    return std::nullopt;
}

Expected<void> SavedIndex::atStart() const {
    std::lock_guard guard(lock_);
    if (refusal_) return Failure{*refusal_};
    return {};
}

bool SavedIndex::write(const FileIndex& index, uint64_t lastEventId) {
    // The flag describes the file on disk: after a failed write it still describes the old one, or a
    // lean file would be taken for a full one and never rebuilt.
    // A file without deleted entries is one that every loader keeps as it reads it, where any other
    // is compacted at each start and at each search of the command-line tool. The live index keeps
    // its ids until there are enough deleted entries to compact it.
    bool written = false;
    if (const auto ready = Paths::supportDirReady(); !ready) {
        noteWrite(ready);
    } else {
        const Expected<void> result = index.deletedCount > 0 ? index.compacted().writeFile(path(), lastEventId)
                                                             : index.writeFile(path(), lastEventId);
        written = result.has_value();
        noteWrite(result);
    }
    // Each write rewrites and syncs the settings file; the flag rarely changes between saves.
    if (written && settings_.indexBuiltLean() != index.lean) settings_.setIndexBuiltLean(index.lean);
    return written;
}

void SavedIndex::noteWrite(const Expected<void>& written) {
    std::lock_guard guard(lock_);
    problem_ = written ? std::nullopt : std::optional(written.error());
    if (!problem_) {
        reportedProblems_.clear();
        return;
    }
    if (reportsFailures_ && reportedProblems_.insert(*problem_).second)
        std::fprintf(stderr, "%s\n", failureText(*problem_).c_str());
}

std::string SavedIndex::failureText(const std::string& problem) {
    return "Zarvo: the index could not be saved to " + path() + ": " + problem;
}

Expected<void> SavedIndex::lastSave() const {
    std::lock_guard guard(lock_);
    if (problem_) return Failure{failureText(*problem_)};
    return {};
}

void SavedIndex::reportFailures() {
    std::lock_guard guard(lock_);
    reportsFailures_ = true;
}

}  // namespace zarvo
