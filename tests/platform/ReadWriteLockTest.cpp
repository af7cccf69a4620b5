#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/ReadWriteLock.h"

namespace zarvo {
namespace {

// Readers share the lock; once a writer waits, a new reader is turned away until the writer has
// been, so readers that keep overlapping cannot hold the writer off.
TEST(ReadWriteLock, ReadersShareItAndAWaitingWriterGoesFirst) {
    ReadWriteLock lock;
    lock.lock_shared();
    ASSERT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
    EXPECT_FALSE(lock.try_lock());

    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        std::lock_guard guard(lock);
        wrote = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool turnedAway = false;
    while (!turnedAway && std::chrono::steady_clock::now() < deadline) {
        if (lock.try_lock_shared()) lock.unlock_shared();
        else turnedAway = true;
        std::this_thread::yield();
    }
    EXPECT_TRUE(turnedAway);
    EXPECT_FALSE(wrote);
    lock.unlock_shared();
    writer.join();
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
}

}  // namespace
}  // namespace zarvo
