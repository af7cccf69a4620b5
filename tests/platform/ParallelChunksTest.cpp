#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ParallelChunks.h"

namespace zarvo {
namespace {

// Every chunk runs once, the first on the caller's thread, and a chunk's exception reaches the
// caller only after every chunk has ended.
TEST(ParallelChunks, EveryChunkRunsOnceAndTheFirstOnTheCaller) {
    EXPECT_GE(ParallelChunks::threads(), 1u);
    for (const size_t chunks : {size_t{0}, size_t{1}, size_t{3}, size_t{200}}) {
        std::vector<std::atomic<int>> runs(chunks);
        std::thread::id firstOn;
        bool firstOnCaller = false;
        ParallelChunks::run(chunks, [&](size_t chunk, bool onCaller) {
            ++runs[chunk];
            if (chunk == 0) {
                firstOn = std::this_thread::get_id();
                firstOnCaller = onCaller;
            }
            if (onCaller) {
                EXPECT_EQ(std::this_thread::get_id(), firstOn);
            }
        });
        for (size_t chunk = 0; chunk < chunks; ++chunk) EXPECT_EQ(runs[chunk], 1) << chunks << " " << chunk;
        if (chunks > 0) {
            EXPECT_EQ(firstOn, std::this_thread::get_id());
            EXPECT_TRUE(firstOnCaller);
        }
    }

    std::atomic<int> ended{0};
    EXPECT_THROW(ParallelChunks::run(50,
                                     [&](size_t chunk, bool) {
                                         ++ended;
                                         if (chunk % 10 == 7) throw std::runtime_error("chunk failed");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(ended, 50);
}

}  // namespace
}  // namespace zarvo
