/*
 * Runs withTimeLimit against operations that finish early, overrun, throw, give an empty answer or
 * end right at the limit, and checks what the caller gets back. An operation that may outlive its
 * call captures a shared Trace by value, so it can still report after the caller has moved on. The
 * tests look at the caller's result first and then wait on the Trace before they end. The last
 * test races many threads for a single OnceFlag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "models/TimeLimit.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using AISearch::withTimeLimit;

// What an operation that outlives its call reports once it has really ended.
struct Trace {
    std::atomic<bool> ended{false};
    std::atomic<bool> sawCancellation{false};
};

// Waits until the operation's thread has ended, so that nothing is left running after the test.
void waitForEnd(const Trace& trace) {
    // A thousand naps of 10 ms give the operation about ten seconds. The assertion below leaves
    // only this helper when it fails, not the test that called it.
    for (int i = 0; i < 1000 && !trace.ended; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(trace.ended) << "the operation never ended";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(TimeLimit, AnOperationThatFinishesFirstGivesItsResultWithoutWaitingOutTheLimit) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<int> result = withTimeLimit(60, [](const Cancellation&) {
        std::this_thread::sleep_for(20ms);
        return 7;
    });
    EXPECT_EQ(result, 7);
    // Half the limit is far more than the 20 ms of work, so a slow machine does not fail this,
    // while waiting out the 60 seconds does.
    EXPECT_LT(secondsSince(start), 30) << "waited for the limit although the operation had finished";
}

TEST(TimeLimit, AnOperationThatNeverFinishesIsCancelledAtTheLimit) {
    auto trace = std::make_shared<Trace>();
    const std::optional<int> result = withTimeLimit(0.05, [trace](const Cancellation& cancellation) {
        const bool slept = cancellation.sleepFor(std::chrono::hours(1));
        trace->sawCancellation = !slept && cancellation.isCancelled();
        // Set last: once waitForEnd sees it, sawCancellation already holds its final value.
        trace->ended = true;
        return 1;
    });
    EXPECT_EQ(result, std::nullopt);
    waitForEnd(*trace);
    EXPECT_TRUE(trace->sawCancellation);
}

TEST(TimeLimit, ALateFinishTouchesOnlyWhatTheOperationOwns) {
    auto trace = std::make_shared<Trace>();
    std::optional<std::vector<std::string>> result;
    {
        // The lambda takes a copy, and this vector is destroyed at the end of the block, while the
        // operation is still asleep. The late push_back must therefore work on the copy.
        std::vector<std::string> words(100, "a word long enough to live on the heap");
        result = withTimeLimit(0.01, [trace, words](const Cancellation&) mutable {
            // Ignores the cancellation on purpose: it finishes well after its caller gave up.
            std::this_thread::sleep_for(200ms);
            words.push_back("late");
            trace->ended = true;
            return words;
        });
    }
    EXPECT_EQ(result, std::nullopt);
    waitForEnd(*trace);
}

TEST(TimeLimit, AThrowingOperationEndsTheWaitAtOnceWithNothing) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<int> result =
        withTimeLimit(60, [](const Cancellation&) -> int { throw std::runtime_error("the model went away"); });
    EXPECT_EQ(result, std::nullopt);
    EXPECT_LT(secondsSince(start), 30) << "a throw waited for the limit";
}

TEST(TimeLimit, GivingUpAndRunningOutOfTimeStayApart) {
    // The outer optional tells whether the operation finished in time, the inner one is its own
    // answer. An empty inner answer must not read as a time-out.
    const std::optional<std::optional<std::string>> gaveUp =
        withTimeLimit(60, [](const Cancellation&) { return std::optional<std::string>(); });
    ASSERT_TRUE(gaveUp.has_value()) << "the operation's empty answer was taken for a time-out";
    EXPECT_EQ(*gaveUp, std::nullopt);

    auto trace = std::make_shared<Trace>();
    const std::optional<std::optional<std::string>> timedOut =
        withTimeLimit(0.01, [trace](const Cancellation& cancellation) {
            cancellation.sleepFor(std::chrono::hours(1));
            trace->ended = true;
            return std::optional<std::string>("too late");
        });
    EXPECT_FALSE(timedOut.has_value());
    waitForEnd(*trace);
}

TEST(TimeLimit, ALimitOfZeroOrLessOrNotANumberDecidesEitherWay) {
    // With such limits either side may win, so no result and 3 both pass. The operation must still
    // run to its end.
    for (double limit : {0.0, -1.0, std::nan(""), -double(INFINITY)}) {
        SCOPED_TRACE(limit);
        auto trace = std::make_shared<Trace>();
        const std::optional<int> result = withTimeLimit(limit, [trace](const Cancellation&) {
            trace->ended = true;
            return 3;
        });
        EXPECT_TRUE(!result || *result == 3);
        waitForEnd(*trace);
    }
}

TEST(TimeLimit, AnInfiniteLimitStillReturnsTheResult) {
    EXPECT_EQ(withTimeLimit(INFINITY, [](const Cancellation&) { return 5; }), 5);
}

TEST(TimeLimit, RacesDecidedAtTheLimitResumeTheCallerExactlyOnce) {
    constexpr int calls = 40;
    std::vector<std::thread> callers;
    std::atomic<int> finished{0};
    // Sized once and never grown, because a Trace holds atomics and cannot be moved.
    auto traces = std::make_shared<std::vector<Trace>>(calls);
    for (int i = 0; i < calls; ++i) {
        callers.emplace_back([&, traces, i] {
            const std::optional<int> result = withTimeLimit(0.002, [traces, i](const Cancellation&) {
                // The sleeps run from 0 to 3.5 ms in steps of half a millisecond, so they fall
                // before, on (i % 8 == 4) and after the 2 ms limit.
                std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 8)));
                (*traces)[static_cast<size_t>(i)].ended = true;
                return i;
            });
            if (result) {
                EXPECT_EQ(*result, i);
            }
            ++finished;
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(finished, calls);
    for (const Trace& trace : *traces) waitForEnd(trace);
}

TEST(OnceFlag, ExactlyOneClaimSucceedsAmongManyThreads) {
    OnceFlag flag;
    std::atomic<int> owners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            if (flag.claim()) ++owners;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(owners, 1);
    // A claim is not given back: the flag stays taken after its owner's thread has ended.
    EXPECT_FALSE(flag.claim());
}

}  // namespace
}  // namespace zarvo
