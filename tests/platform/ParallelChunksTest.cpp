#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ParallelChunks.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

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

// Each helper keeps to a processor of its own, in the order of those this process may use, the
// first left to the callers; beyond that many helpers they take turns.
TEST(ParallelChunks, EachHelperKeepsToAProcessorOfItsOwn) {
    ParallelChunks::run(2, [](size_t, bool) {});  // the helpers start
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<size_t> processors;
    for (size_t processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &allowed)) processors.push_back(processor);
    }
    std::map<std::string, size_t> helpersOn;  // by the processors a helper may run on
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "zarvo.chunks") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Cpus_allowed_list:", 0) == 0) ++helpersOn[line.substr(line.find_first_not_of(" \t", 18))];
        }
    }
    std::map<std::string, size_t> expected;
    for (size_t helper = 1; helper < ParallelChunks::threads(); ++helper)
        ++expected[std::to_string(processors[helper % processors.size()])];
    EXPECT_EQ(helpersOn, expected);
}

// A read offered by a thread below the helpers' priority waits for those offered at it, even when it
// was offered first: the helpers, once free, take up the later one.
TEST(ParallelChunks, HelpersTakeUpTheReadsOfThreadsBelowTheirPriorityLast) {
    const size_t helpers = ParallelChunks::threads() - 1;
    if (helpers == 0) GTEST_SKIP() << "no helpers on one processor";
    std::promise<void> releaseBusy, releaseCallers;
    const std::shared_future<void> busyReleased = releaseBusy.get_future().share();
    const std::shared_future<void> callersReleased = releaseCallers.get_future().share();
    std::atomic<size_t> busy{0}, offered{0};
    std::mutex mutex;
    std::vector<std::string> firstTakenUp;  // by a helper, in order
    const auto offer = [&](const std::string& label) {
        ParallelChunks::run(4, [&](size_t chunk, bool onCaller) {
            if (chunk == 0) {
                ++offered;
                callersReleased.wait();  // the caller would take up its own chunks itself
            } else if (!onCaller) {
                std::lock_guard guard(mutex);
                firstTakenUp.push_back(label);
            }
        });
    };
    // Every helper busy with a read, while a thread below their priority and then one at it offer theirs.
    std::thread busyRead([&] {
        ParallelChunks::run(helpers + 1, [&](size_t, bool) {
            ++busy;
            busyReleased.wait();
        });
    });
    ASSERT_TRUE(test::eventually([&] { return busy == helpers + 1; }, 30s));
    std::thread lowered([&] {
        ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + 5);
        offer("lowered");
    });
    ASSERT_TRUE(test::eventually([&] { return offered == 1; }, 30s));
    std::thread ordinary([&] { offer("ordinary"); });
    ASSERT_TRUE(test::eventually([&] { return offered == 2; }, 30s));
    releaseBusy.set_value();
    EXPECT_TRUE(test::eventually(
        [&] {
            std::lock_guard guard(mutex);
            return !firstTakenUp.empty();
        },
        30s));
    releaseCallers.set_value();
    for (std::thread* thread : {&busyRead, &lowered, &ordinary}) thread->join();
    ASSERT_FALSE(firstTakenUp.empty());
    EXPECT_EQ(firstTakenUp.front(), "ordinary");
}

}  // namespace
}  // namespace zarvo
