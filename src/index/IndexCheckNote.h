#pragma once
// A note beside an index file that its entries passed every check of a loader's read, so that
// later reads of the same unchanged file need not test every entry again: on a large index that
// test is most of what a search of the saved file costs. A note of IndexNotes.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::IndexCheckNote {

// What the check found that a loader's read of the noted file needs without checking again.
struct Facts {
    bool lean = false;  // the leanness the file was loaded for
    int64_t deletedCount = 0;
    // Every entry but the root is the target of exactly one link of the child lists.
    bool everyEntryListed = false;
    // The folders that list something a lean index may leave out, by their flags (lean only).
    std::vector<int32_t> holders;
};

// The facts noted for `file` (the status of the open index file at `indexPath`) when loaded of
// that leanness, if a note names it as it stands.
std::optional<Facts> find(const std::string& indexPath, const struct stat& file, bool lean);

// Notes that `file` passed the check that began at `checkBegan` (real time), when it is settled
// enough for a note to hold. A note that cannot be written is no failure: the next read checks.
void take(const std::string& indexPath, const struct stat& file, const Facts& facts, timespec checkBegan);

}  // namespace zarvo::IndexCheckNote
