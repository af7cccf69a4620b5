#pragma once
// A labelled queue with one worker thread: tasks run one at a time, in the order they were queued.
// The worker starts with the first task: a process that never queues one (the command-line tool's
// own search) starts no thread for it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/TaskQueue.h"

namespace zarvo {

class SerialQueue final : public TaskQueue {
public:
    explicit SerialQueue(std::string label);
    // Stops the queue.
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    // Dropped once the queue is stopping.
    void async(Task task) override;
    // Runs the task on the worker and waits for it. Refuses (returns false, runs nothing) when
    // called from the worker itself, where waiting would deadlock, and once the queue is stopping.
    bool sync(const Task& task);
    // Runs what is already queued, then ends the worker and returns; later tasks are dropped.
    // From the worker itself it only marks the queue stopping.
    void stop();
    bool isCurrent() const;
    // Nothing queued and nothing running.
    bool idle() const;

private:
    void work();
    // Under the lock, before a task is queued.
    void startWorker();

    const std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread worker_;
    std::atomic<std::thread::id> workerId_;
    std::once_flag joined_;
};

}  // namespace zarvo
