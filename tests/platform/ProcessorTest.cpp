#include "platform/Processor.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// The C library's record of the processor must agree with the processor itself, or the wide scans
// would run where they fault, or never run at all.
TEST(Processor, Avx2AsTheProcessorTellsIt) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ(Processor::hasAvx2(), __builtin_cpu_supports("avx2") != 0);
#else
    EXPECT_FALSE(Processor::hasAvx2());
#endif
}

}  // namespace
}  // namespace zarvo
