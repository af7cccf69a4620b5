#pragma once
// How many entries of a saved index share each entry's lower-case name, kept in a note beside the
// file (IndexNotes): a byte for each entry, in id order, so that the tool's searches of the index
// read in place from that file rank by commonness without counting every name again. Counts from
// mostNoted up are noted as mostNoted. A damaged note can only give wrong counts, never read past
// its entries.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarvo {

class FileIndex;

class NameCountNote {
public:
    static constexpr uint32_t mostNoted = 255;

    // For `index`, read in place from the saved file at `path` (of that status): the note, else one
    // built from the index and noted, when the file is settled enough for a note to hold (the build
    // counts every name, as one count would); nullptr otherwise.
    static std::shared_ptr<const NameCountNote> ofSavedFile(const FileIndex& index, const std::string& path,
                                                            const struct stat& status);

    // The counts of the ids' names, at least 1 each.
    std::vector<uint32_t> countsOf(const std::vector<int32_t>& ids) const;

private:
    NameCountNote(std::shared_ptr<const void> mapping, const uint8_t* counts, size_t entries);

    // The note mapped in place: a search asks the counts of a few entries, or of many scattered over
    // the index, and only the pages that hold them are read. The program's own notes are replaced,
    // never shortened, while they are mapped.
    std::shared_ptr<const void> mapping_;
    const uint8_t* counts_;
    size_t entries_;
};

}  // namespace zarvo
