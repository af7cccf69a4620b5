#pragma once
// Which stretches of an index's lower-case names hold each run of three bytes, so that a scan for a
// needle reads only the stretches that may hold it: for an index read in place from a saved file, kept
// in a note beside the file (IndexNotes); for the live index, made in memory. A slot stands for every
// run of one hash, so a stretch may hold a needle's slots and not the needle: such a stretch is
// scanned as any other. Only what a scan may skip comes from the note: a damaged one skips names,
// never reads past them.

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
class IndexReader;
class StopToken;

class NameTrigrams {
public:
    // For `index`, read in place from the saved file at `path` (of that status): the note, else one
    // built from the index and noted, when the file is settled enough for a note to hold (the build
    // costs more than a scan); nullptr otherwise.
    static std::shared_ptr<const NameTrigrams> ofSavedFile(const FileIndex& index, const std::string& path,
                                                           const struct stat& status);

    // For the live index that `live` reads, while the one of `serial` is in place: made from its names,
    // a stretch at a time under the lock, so that edits and searches go on between; nullptr once
    // another index took its place or `stopped` asked to stop. It stays sound for that index as it
    // is edited: no edit changes a name in place (a rename removes the entry and appends one), the
    // names appended later lie past its last stretch, and a removed entry keeps its name.
    static std::shared_ptr<const NameTrigrams> ofLiveIndex(const IndexReader& live, uint64_t serial,
                                                           const StopToken& stopped);

    // In an index of `entries` entries, the entries [from, to) of each stretch that may hold
    // `needle`, ascending, and every entry past the last stretch; nullopt when any may (a needle
    // shorter than three bytes, one with a 0 byte, a note that cannot be read, or fewer entries than
    // the stretches cover, which is another index).
    std::optional<std::vector<std::pair<int32_t, int32_t>>> stretchesHolding(std::string_view needle,
                                                                             size_t entries) const;

private:
    NameTrigrams(RegularFile file, size_t rowsAt, std::vector<int32_t> starts);
    NameTrigrams(std::vector<uint64_t> rows, std::vector<int32_t> starts);

    std::optional<RegularFile> note_;  // the saved file's note; none when the rows are in memory
    size_t rowsAt_ = 0;  // where the slots' rows begin in the note
    std::vector<uint64_t> rows_;  // in memory: the words of each slot's row, row after row
    std::vector<int32_t> starts_;  // the first entry of each stretch, then the entry count
    size_t words_;  // 64-bit words in a slot's row, a bit for each stretch
};

}  // namespace zarvo
