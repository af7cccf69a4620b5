#pragma once
// Model steps run under a time limit: the operation runs on a thread of its own and the caller gets
// its result, or nothing once the limit passed first. The two outcomes stay apart even when the
// operation's own result is an optional: a time-out is an empty outer optional, an operation that
// gave up is a present empty inner one.

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/Cancellation.h"
#include "platform/Clock.h"

namespace zarvo {

// Whoever first claims it owns the single completion; everyone after does nothing.
struct OnceFlag {
    std::mutex lock;
    bool done = false;

    bool claim() {
        std::lock_guard guard(lock);
        if (done) return false;
        done = true;
        return true;
    }
};

namespace AISearch {

// How long each model step may take, in seconds; tests shorten them.
struct ModelLimits {
    double timePhrase = 45;
    double alternatives = 45;
    double slowWait = 45;  // the TOVRICK_AI_SLOW imitation of a slow model
    double judging = 45;  // the whole pool together
    double finalPick = 20;
};

// Longest limit honoured, so that the deadline never overflows the clock.
inline constexpr double longestTimeLimit = 1e6;

// Runs operation(cancellation) on a detached thread and waits for it at most `seconds` (negative
// and NaN count as 0). When the limit passes first the cancellation is set and the result is
// nothing; the operation may run on until it notices, and what it returns then is dropped. The
// operation gets only what it captured by value and a cancellation that the thread keeps alive, so
// a late finish touches nothing of the caller's. It must not throw; if it does anyway, the wait
// ends at once with nothing. Never throws; no thread is left waiting once the call returned.
template <class Operation>
auto withTimeLimit(double seconds, Operation operation)
    -> std::optional<std::invoke_result_t<Operation&, const Cancellation&>> {
    using Result = std::invoke_result_t<Operation&, const Cancellation&>;
    struct Race {
        OnceFlag flag;
        Cancellation cancellation;
        std::mutex mutex;
        std::condition_variable finished;
        bool settled = false;
        std::optional<Result> value;
    };
    auto race = std::make_shared<Race>();
    const Duration limit = zarvo::seconds(seconds > 0 ? std::min(seconds, longestTimeLimit) : 0.0);
    const TimePoint deadline = std::chrono::steady_clock::now() + limit;

    try {
        std::thread([race, operation = std::move(operation)]() mutable {
            std::optional<Result> value;
            try {
                value.emplace(operation(race->cancellation));
            } catch (...) {}
            if (!race->flag.claim()) return;
            std::lock_guard lock(race->mutex);
            race->value = std::move(value);
            race->settled = true;
            race->finished.notify_all();
        }).detach();
    } catch (...) {
        return std::nullopt;  // no thread to run it on
    }

    std::unique_lock lock(race->mutex);
    if (race->finished.wait_until(lock, deadline, [&] { return race->settled; })) return std::move(race->value);
    lock.unlock();
    if (race->flag.claim()) {
        race->cancellation.cancel();
        return std::nullopt;
    }
    // The operation claimed the completion between the deadline and our claim: its value follows.
    lock.lock();
    race->finished.wait(lock, [&] { return race->settled; });
    return std::move(race->value);
}

}  // namespace AISearch
}  // namespace zarvo
