#include "platform/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace zarvo {
namespace {

// Sanitizers bring an allocator of their own.
#if !defined(__SANITIZE_ADDRESS__)

// Through malloc and free themselves, which the compiler may not leave out as it may a new and
// delete whose memory nobody reads.
void touchAndFree(size_t bytes) {
    void* block = std::malloc(bytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
}

// An answer's buffers, made and freed on a worker thread after a larger block was freed before
// (as a replaced index's arrays are): the allocator's defaults keep them in the worker's heap.
TEST(Memory, WhatAWorkerFreedGoesBackOnceTheWorkEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Memory::giveBackLargeBlocksAtOnce();
            const size_t before = test::residentBytes();
            touchAndFree(size_t{16} << 20);
            std::thread([] {
                std::vector<void*> blocks;
                for (int k = 0; k < 24; ++k) {
                    blocks.push_back(std::malloc(size_t{1} << 20));
                    if (blocks.back()) std::memset(blocks.back(), 1, size_t{1} << 20);
                }
                asm volatile("" : : "r"(blocks.data()) : "memory");
                for (void* block : blocks) std::free(block);
            }).join();
            Memory::giveBackFree();
            const size_t after = test::residentBytes();
            std::fprintf(stderr, "resident %zu KiB before, %zu KiB after\n", before >> 10, after >> 10);
            std::_Exit(after < before + (size_t{8} << 20) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace zarvo
