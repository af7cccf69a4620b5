#pragma once
// Runs a window's model steps on threads of their own, as the application does, and lets a test
// wait until none is left, so that no step outlives the test's model.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/TaskQueue.h"

namespace zarvo::test {

class StepThreads {
public:
    // For the window's services.
    std::function<bool(Task)> starter() {
        return [this](Task task) {
            {
                std::lock_guard guard(lock_);
                ++running_;
            }
            std::thread([this, task = std::move(task)] {
                task();
                std::lock_guard guard(lock_);
                --running_;
                idle_.notify_all();
            }).detach();
            return true;
        };
    }
    // Blocks the calling thread (the main thread in a window test): a step that waited for it
    // would never end.
    bool waitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock guard(lock_);
        return idle_.wait_for(guard, timeout, [&] { return running_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace zarvo::test
