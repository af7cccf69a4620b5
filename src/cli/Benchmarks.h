#pragma once
// Timings and memory figures of the index and the name search on this machine's own disk:
// "--bench" builds an index from scratch and times each stage, "--memory" loads the saved index
// and reports the memory each stage holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarvo {
class FileIndex;
}

namespace zarvo::Benchmarks {

void runBench();
// The exit status: 1 when there is no saved index.
int memoryReport();

// The process's proportional set size in MiB (Pss of /proc/self/smaps_rollup, else VmRSS of
// /proc/self/status), or -1 when neither can be read.
double footprintMB();

// The entries other than the root and the deleted ones, with the bytes of their lower-case names:
// the noisy ones (system and application files) apart from the user's own.
struct NameSizes {
    int64_t own = 0;
    uint64_t ownBytes = 0;
    int64_t other = 0;
    uint64_t otherBytes = 0;
};
NameSizes nameSizes(const FileIndex& index);

// How many names hold the word at a word start (at the start of the name or after a byte that is
// not a to z), among entries neither deleted nor noisy, counting up to `cap`.
size_t wordStartCount(const FileIndex& index, std::string_view word, size_t cap);

// A memory query in its report line: in double quotation marks, padded with spaces or cut to 22
// characters.
std::string quotedQuery(std::string_view query);

}  // namespace zarvo::Benchmarks
