/*
 * Checks that a thread can block on work done elsewhere without stalling the main queue. The
 * thread that makes a MainQueue is its main thread; blocked there it still serves the queue, while
 * other threads simply wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/BlockingBridge.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

TEST(BlockingBridge, WorkAlreadyDoneIsTakenWithoutATurnOfTheMainQueue) {
    MainQueue main;
    // Starting at 1 means the work has already finished. The wait must use up that unit, so the
    // later try_acquire fails, and leave the queued task for drain.
    Semaphore done(1);
    bool queuedRan = false;
    main.async([&] { queuedRan = true; });
    waitKeepingMainFree(done, main);
    EXPECT_FALSE(queuedRan);
    EXPECT_FALSE(done.try_acquire());
    EXPECT_EQ(main.drain(), 1u);
}

TEST(BlockingBridge, AnOperationThatHopsToTheMainThreadAndBackCompletes) {
    MainQueue main;
    const auto mainThread = std::this_thread::get_id();
    // The operation needs the main thread while that thread waits here, so a wait that didn't
    // serve the queue would deadlock.
    const std::string result = await_(
        [&] {
            std::string seen;
            main.sync([&] { seen = std::this_thread::get_id() == mainThread ? "main" : "elsewhere"; });
            return seen + " then back";
        },
        main);
    EXPECT_EQ(result, "main then back");
}

TEST(BlockingBridge, AnEmptyOptionalComesBackEmpty) {
    MainQueue main;
    EXPECT_EQ(await_([]() -> std::optional<std::string> { return std::nullopt; }, main), std::nullopt);
    EXPECT_EQ(await_([] { return std::optional<std::string>("reply"); }, main), "reply");
}

TEST(BlockingBridge, BridgesOnOtherThreadsBlockEachWithItsOwnResult) {
    MainQueue main;  // this thread's: the waiting threads are not its main thread
    std::atomic<bool> mainTaskRan{false};
    main.async([&] { mainTaskRan = true; });
    std::vector<int> results(8, -1);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 8; ++i) {
        waiters.emplace_back([&, i] {
            results[static_cast<size_t>(i)] = await_(
                [i] {
                    // Sleeps run from 40 ms down to 5 ms, so later waiters tend to finish first
                    // and a mixed-up result would show.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (8 - i)));
                    return i * 10;
                },
                main);
        });
    }
    for (auto& waiter : waiters) waiter.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[static_cast<size_t>(i)], i * 10);
    // Waiting off the main thread never runs the main queue's work.
    EXPECT_FALSE(mainTaskRan.load());
    main.drain();
}

}  // namespace
}  // namespace zarvo
