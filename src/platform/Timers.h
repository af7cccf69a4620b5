#pragma once
// One-shot and repeating timers that fire onto a task queue. Deadlines follow one Clock: with the
// system clock a worker thread sleeps until the next deadline; with a manual clock the timers that
// fell due are fired on the advancing thread, so a test that advances the clock and then drains the
// target queue sees exactly the firings it expects.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/TaskQueue.h"

namespace zarvo {

class TimerQueue;

// Cancels its timer when reset or destroyed.
class Timer {
public:
    Timer() = default;
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    ~Timer();
    void cancel();
    explicit operator bool() const { return owner_ != nullptr; }

private:
    friend class TimerQueue;
    Timer(TimerQueue* owner, uint64_t id) : owner_(owner), id_(id) {}
    TimerQueue* owner_ = nullptr;
    uint64_t id_ = 0;
};

class TimerQueue {
public:
    explicit TimerQueue(Clock& clock);
    // A timer queue on the system clock, created once and never destroyed.
    static TimerQueue& shared();
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    Clock& clock() const { return clock_; }
    // Queues `task` on `target` after `delay`.
    Timer once(TaskQueue& target, Duration delay, Task task);
    // Queues `task` on `target` first after `first`, then every `interval`. Firings missed while the
    // clock jumped ahead are merged into one.
    Timer repeating(TaskQueue& target, Duration first, Duration interval, Task task);

private:
    friend class Timer;
    struct Entry {
        TaskQueue* target;
        TimePoint due;
        Duration interval;  // zero for a one-shot timer
        std::shared_ptr<Task> task;
    };

    Timer add(Entry entry);
    void cancel(uint64_t id);
    void fireDue();
    void work();

    Clock& clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<uint64_t, Entry> entries_;
    uint64_t nextId_ = 1;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace zarvo
