#pragma once
// Which stretches of a saved index's lower-case names hold each run of three bytes, kept in a note
// beside the file (IndexNotes), so that a scan for a needle in the index read in place from that file
// reads only the stretches that may hold it. A slot of the note stands for every run of one hash, so
// a stretch may hold a needle's slots and not the needle: such a stretch is scanned as any other.
// Only what a scan may skip comes from the note: a damaged one skips names, never reads past them.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/RegularFile.h"

namespace zarvo {

class FileIndex;

class NameTrigrams {
public:
    // For `index`, read in place from the saved file at `path` (of that status): the note, else one
    // built from the index and noted, when the file is settled enough for a note to hold (the build
    // costs more than a scan); nullptr otherwise.
    static std::shared_ptr<const NameTrigrams> ofSavedFile(const FileIndex& index, const std::string& path,
                                                           const struct stat& status);

    // The entries [from, to) of each stretch that may hold `needle`, ascending; nullopt when any may
    // (a needle shorter than three bytes, one with a 0 byte, or a note that cannot be read).
    std::optional<std::vector<std::pair<int32_t, int32_t>>> stretchesHolding(std::string_view needle) const;

private:
    NameTrigrams(RegularFile file, size_t rowsAt, std::vector<int32_t> starts);

    RegularFile note_;
    size_t rowsAt_;  // where the slots' rows begin in the note
    std::vector<int32_t> starts_;  // the first entry of each stretch, then the entry count
    size_t words_;  // 64-bit words in a slot's row, a bit for each stretch
};

}  // namespace zarvo
