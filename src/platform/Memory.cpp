#include "platform/Memory.h"

#include <malloc.h>

namespace zarvo::Memory {

namespace {
// The allocator's own starting values, which it would otherwise raise.
constexpr int mappedFrom = 128 * 1024;
constexpr int trimmedFrom = 128 * 1024;
}  // namespace

void giveBackLargeBlocksAtOnce() {
    ::mallopt(M_MMAP_THRESHOLD, mappedFrom);
    ::mallopt(M_TRIM_THRESHOLD, trimmedFrom);
}

void giveBackFree() { ::malloc_trim(0); }

}  // namespace zarvo::Memory
