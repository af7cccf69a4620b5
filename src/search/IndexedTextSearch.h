#pragma once
// The text-search backend of the program: with no system text index on Linux, it reads the
// indexed files itself. Only live, ordinary files below the home folder that the content reader
// can read are considered, newest first, within fixed bounds on files, bytes and time (a file still
// being read when the time runs out counts as unreadable), so that a content query costs at most a
// few seconds whatever the disk holds.

#include <cstdint>
#include <string>
#include <vector>

#include "index/GuardedIndex.h"
#include "platform/Clock.h"
#include "platform/StopToken.h"
#include "platform/TextSearch.h"

namespace zarvo {

class IndexedTextSearch final : public TextSearch {
public:
    struct Bounds {
        size_t files = 2'000;  // the newest files read at most
        uint64_t bytes = 256u << 20;  // file bytes read at most, all files together
        Duration time = seconds(3.0);  // reading time at most
    };

    // The backend reads `index` only to pick files and build their paths, never while it reads them.
    IndexedTextSearch(GuardedIndex index, std::string homeFolder, Bounds bounds, const Clock& clock = systemClock());

    std::vector<std::string> filesWithWordsStarting(const std::vector<std::string>& stems, size_t limit,
                                                    const StopToken& cancelled) override;

private:
    struct Candidate {
        std::string path;
        int64_t size;
    };
    std::vector<Candidate> newestReadableFiles(const FileIndex& index, const StopToken& cancelled) const;

    GuardedIndex index_;
    std::string home_;
    Bounds bounds_;
    const Clock& clock_;
};

}  // namespace zarvo
