#pragma once
// Plain sequential code waiting for work that finishes elsewhere (the developer modes, the
// command-line tool, the command socket's workers). On the main thread the main queue keeps
// turning while it waits, so that work the operation sends there still runs; on any other thread
// the caller simply blocks.

#include <memory>
#include <optional>
#include <semaphore>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/MainQueue.h"

namespace zarvo {

using Semaphore = std::counting_semaphore<>;

// Returns once it has taken one count from the semaphore. No overall limit: the work bounds its
// own waits.
void waitKeepingMainFree(Semaphore& semaphore, MainQueue& main = MainQueue::shared());

// Runs the operation on a detached thread of its own and returns its result once it has finished.
template <typename Operation>
std::invoke_result_t<Operation&> await_(Operation operation, MainQueue& main = MainQueue::shared()) {
    using Result = std::invoke_result_t<Operation&>;
    // Shared with the thread, which may still hold it after the caller has returned. The value is
    // written before the release and read after the acquire, which orders the two.
    struct Box {
        Semaphore done{0};
        std::optional<Result> value;
    };
    auto box = std::make_shared<Box>();
    std::thread([box, operation = std::move(operation)]() mutable {
        box->value.emplace(operation());
        box->done.release();
    }).detach();
    waitKeepingMainFree(box->done, main);
    return std::move(*box->value);
}

}  // namespace zarvo
