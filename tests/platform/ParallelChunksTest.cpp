#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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

// Each helper of a lane (at the pool's priority, or at the lowest, started with the first read of a
// thread below it) keeps to a processor of its own, in the order of those this process may use, the
// first left to the callers; beyond that many helpers they take turns.
TEST(ParallelChunks, EachHelperKeepsToAProcessorOfItsOwn) {
    // The helpers of both lanes start.
    ParallelChunks::run(2, [](size_t, bool) {});
    std::thread([] {
        ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + 1);
        ParallelChunks::run(2, [](size_t, bool) {});
    }).join();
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
        expected[std::to_string(processors[helper % processors.size()])] += 2;
    EXPECT_EQ(helpersOn, expected);
}

// The niceness of each thread that ran a chunk of a read other than the caller, as it ran it.
struct HelpersSeen {
    std::mutex mutex;
    std::vector<int> niceness;

    void add() {
        const int now = ::getpriority(PRIO_PROCESS, 0);
        std::lock_guard guard(mutex);
        niceness.push_back(now);
    }
    size_t count() {
        std::lock_guard guard(mutex);
        return niceness.size();
    }
    size_t countAt(int at) {
        std::lock_guard guard(mutex);
        return static_cast<size_t>(std::count(niceness.begin(), niceness.end(), at));
    }
};

// The read of a thread below the helpers' priority is helped only by helpers at the lowest, and
// the reads of the others by helpers at their own, so that neither waits for the other's helpers:
// with every helper of one lane held, a read of the other is helped all the same.
TEST(ParallelChunks, AReadIsHelpedAtThePriorityOfItsCaller) {
    const size_t helpers = ParallelChunks::threads() - 1;
    if (helpers == 0) GTEST_SKIP() << "no helpers on one processor";
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    // Every helper of a lane held by a read of `lowered` or not, while the other offers a read whose
    // caller waits until a helper has run one of its chunks.
    for (const bool heldLowered : {true, false}) {
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::atomic<size_t> holding{0};
        HelpersSeen held, helped;
        const auto read = [&](bool lowered, bool holds) {
            if (lowered) ::setpriority(PRIO_PROCESS, 0, ours + 5);
            ParallelChunks::run(holds ? helpers + 1 : 4, [&](size_t, bool onCaller) {
                if (holds) {
                    if (!onCaller) held.add();
                    ++holding;
                    released.wait();
                } else if (onCaller) {
                    EXPECT_TRUE(test::eventually([&] { return helped.count() > 0; }, 30s));
                } else {
                    helped.add();
                }
            });
        };
        std::thread holder([&] { read(heldLowered, true); });
        ASSERT_TRUE(test::eventually([&] { return holding == helpers + 1; }, 30s)) << heldLowered;
        std::thread other([&] { read(!heldLowered, false); });
        other.join();
        release.set_value();
        holder.join();
        const int heldAt = heldLowered ? 19 : ours, helpedAt = heldLowered ? ours : 19;
        EXPECT_EQ(held.niceness, std::vector<int>(helpers, heldAt)) << heldLowered;
        ASSERT_FALSE(helped.niceness.empty()) << heldLowered;
        EXPECT_EQ(helped.niceness, std::vector<int>(helped.niceness.size(), helpedAt)) << heldLowered;
    }
}

// A caller lowered in the middle of its read (as a long request is) has the chunks of the read
// that no helper has taken yet run at the lowest priority from then on.
TEST(ParallelChunks, AReadWhoseCallerIsLoweredGoesOnAtTheLowestPriority) {
    const size_t helpers = ParallelChunks::threads() - 1;
    if (helpers == 0) GTEST_SKIP() << "no helpers on one processor";
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    std::atomic<bool> lowered{false};
    HelpersSeen seen;
    std::thread caller([&] {
        ParallelChunks::run(200, [&](size_t, bool onCaller) {
            if (onCaller && !lowered) {
                ParallelChunks::lowerPriority(::gettid(), 5);
                lowered = true;
            } else if (onCaller) {
                // The caller would run what is left itself.
                EXPECT_TRUE(test::eventually([&] { return seen.countAt(19) > 0; }, 30s));
            }
            if (onCaller) return;
            seen.add();
            // Until then, each helper at our priority holds the one chunk it took.
            test::eventually([&] { return lowered.load(); }, 30s);
        });
        EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), ours + 5);
    });
    caller.join();
    EXPECT_LE(seen.countAt(ours), helpers);
    EXPECT_GT(seen.countAt(19), 0u);
    EXPECT_EQ(seen.countAt(ours) + seen.countAt(19), seen.count());
}

}  // namespace
}  // namespace zarvo
