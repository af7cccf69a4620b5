/*
 * Makes a caller wait for work that it posts through async.
 */
#include "platform/TaskQueue.h"

#include <condition_variable>
#include <mutex>

namespace zarvo {

void TaskQueue::runAndWait(const Task& task) {
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        std::lock_guard guard(doneMutex);
        done = true;
        // Signalled under the lock, so the waiter cannot return and destroy these locals while
        // notify_one still uses them.
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

}  // namespace zarvo
