#pragma once
// The system's text-content search, which Linux lacks: "which files hold words that start with
// these stems". An installed backend (tests install a fake) answers for every searcher and must be
// thread-safe; without one, each search reads the indexed files of its own model itself.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/StopToken.h"

namespace zarvo {

class TextSearch {
public:
    virtual ~TextSearch() = default;

    // Paths of files whose text has, for every stem, a word starting with it (case and accents
    // ignored; a stem of several words must appear as that phrase), at most `limit` of them.
    // A stop request ends the search early with what was found so far.
    virtual std::vector<std::string> filesWithWordsStarting(const std::vector<std::string>& stems, size_t limit,
                                                            const StopToken& stop) = 0;

    // The installed backend, or nullptr before one was installed. Backends are never destroyed.
    static TextSearch* installed();
    static void install(TextSearch* backend);
};

}  // namespace zarvo
