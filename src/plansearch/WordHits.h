#pragma once
// How often words occur at word starts in the live names of the index, for many words in one pass
// over the lower-case name buffer. A word-start hit begins at the buffer's start or after a byte
// that is not a to z, and lies in an entry that is neither deleted nor noisy; a whole-word hit is
// also followed by a byte that is not a to z, or by the buffer's end. The caller holds the index
// lock.
//
// The pass reads the buffer a block at a time. Where the processor has the vector instructions for
// it, one sieve over each block keeps the word starts where some word may begin, whatever the
// number of words; elsewhere the vector byte search of the name scan runs for every word within
// the block while it is in cache. Words that share a prefix of 4 or more bytes (a word and its
// plural, the forms of one stem) are found by one search for that prefix.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

class FileIndex;

namespace WordHits {

struct Probe {
    std::string word;
    bool wholeWord = false;
    // Counting stops here: 1 asks only whether there is a hit.
    int stop = 1;
    // An index into count's poolStops, or -1: the probes of one pool also stop, all of them, once
    // their counts add up to the pool's stop.
    int pool = -1;
};

// One count per probe, each at most its stop. An empty word, or one holding a 0 byte (it could
// only match across two names), has no hits.
std::vector<int> count(const FileIndex& index, const std::vector<Probe>& probes,
                       const std::vector<int>& poolStops = {});

// The prefixes searched for: one per set of words that share a prefix of 4 or more bytes (or of a
// whole word shorter than that); each word belongs to exactly one.
std::vector<std::string> needles(std::vector<std::string> words);

}  // namespace WordHits
}  // namespace zarvo
