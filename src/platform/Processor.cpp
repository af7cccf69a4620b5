#include "platform/Processor.h"

#if defined(__x86_64__)
// The C library's header answers in C's _Bool, which clang++ knows only with GNU extensions (its
// <stdbool.h> then defines it as bool); the project builds without them.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#endif

namespace zarvo::Processor {

bool hasAvx2() {
#if defined(__x86_64__)
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    return false;
#endif
}

bool hasPopcnt() {
#if defined(__x86_64__)
    return CPU_FEATURE_ACTIVE(POPCNT);
#else
    return false;
#endif
}

}  // namespace zarvo::Processor
