#pragma once
// The main queue: work that must run on the main thread (state shown to the user, notifications).
// Outside the windowed application it is our own run loop; tests drain it by hand. The windowed
// application installs a dispatcher that hands each task to its own event loop instead.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/TaskQueue.h"

namespace zarvo {

class MainQueue final : public TaskQueue {
public:
    // The thread that creates a main queue is its main thread.
    MainQueue();
    // Created by its first caller, which must be the program's main thread: main() asks for it
    // before it starts anything else.
    static MainQueue& shared();

    void async(Task task) override;
    // Runs the task on the main thread and waits; on the main thread itself it runs at once.
    void sync(const Task& task);
    bool isMainThread() const;

    // Hands every later task to another event loop (the windowed application's).
    void setDispatcher(std::function<void(Task)> dispatcher);

    // Our own run loop, for the main thread. drain() runs what is queued, and what that queues in
    // turn, until nothing is left; it returns the number of tasks run.
    size_t drain();
    // Runs tasks as they arrive until `done` answers true (checked after each task, and every 10 ms
    // besides, for a `done` that another thread turns) or the time passes; answers whether `done`
    // held.
    bool runUntil(const std::function<bool()>& done, Duration timeout);
    // The run loop of a process at rest: runs tasks as they arrive until one of them makes `stop`
    // answer true, and sleeps in between, however long, so that nothing wakes the thread but work.
    void run(const std::function<bool()>& stop);

private:
    bool runOne(std::unique_lock<std::mutex>& lock);

    std::thread::id mainThread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::function<void(Task)> dispatcher_;
};

}  // namespace zarvo
