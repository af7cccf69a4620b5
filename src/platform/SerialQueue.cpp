/*
 * Runs tasks one at a time, in the order queued, on a worker thread that the first task starts.
 * mutex_ guards the task list and the marks for stopping and running; it is released while a task
 * runs, so that a task may queue others. stop() refuses new tasks, but those already queued still
 * run before the worker ends.
 */
#include "platform/SerialQueue.h"

#include <pthread.h>

namespace zarvo {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {}

void SerialQueue::startWorker() {
    if (worker_.joinable()) return;
    worker_ = std::thread([this] { work(); });
    workerId_ = worker_.get_id();
    // The kernel keeps 15 bytes of a thread name.
    pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::stop() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Called from a task, stop() cannot wait for the thread it runs on.
    if (isCurrent()) return;
    // Once stopping, no task starts the worker any more.
    std::call_once(joined_, [this] {
        if (worker_.joinable()) worker_.join();
    });
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard guard(mutex_);
        if (stopping_) return;
        startWorker();
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

bool SerialQueue::sync(const Task& task) {
    // The worker would wait for a task that it can only reach after the present one.
    if (isCurrent()) return false;
    std::condition_variable doneSignal;
    bool done = false;
    {
        std::lock_guard guard(mutex_);
        // Queued before stopping is marked, the task runs before the worker ends.
        if (stopping_) return false;
        startWorker();
        tasks_.push_back([&] {
            task();
            // Signalled under the lock, because doneSignal lives on the waiting caller's stack:
            // the caller cannot return and destroy it before the lock is released.
            std::lock_guard doneGuard(mutex_);
            done = true;
            doneSignal.notify_one();
        });
    }
    wake_.notify_one();
    std::unique_lock lock(mutex_);
    doneSignal.wait(lock, [&] { return done; });
    return true;
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == workerId_; }

bool SerialQueue::idle() const {
    std::lock_guard guard(mutex_);
    return tasks_.empty() && !running_;
}

void SerialQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // Awake with no task left means stopping.
        if (tasks_.empty()) return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        lock.unlock();
        task();
        // Destroys what the task captured outside the lock, and before idle() can answer true.
        task = nullptr;
        lock.lock();
        running_ = false;
    }
}

}  // namespace zarvo
