/*
 * Runs tasks in arrival order on the main thread, or passes them to a dispatcher once one is
 * installed. async() may be called from any thread; drain(), runUntil() and run() belong to the
 * main thread and take tasks through runOne(). mutex_ guards the tasks and the dispatcher, and it
 * is released around each task, dispatcher call and `done` call so that these can queue more work.
 */
#include "platform/MainQueue.h"

namespace zarvo {

MainQueue::MainQueue() : mainThread_(std::this_thread::get_id()) {}

MainQueue& MainQueue::shared() {
    static MainQueue* queue = new MainQueue();
    return *queue;
}

void MainQueue::async(Task task) {
    std::unique_lock lock(mutex_);
    if (dispatcher_) {
        auto dispatcher = dispatcher_;
        lock.unlock();
        dispatcher(std::move(task));
        return;
    }
    tasks_.push_back(std::move(task));
    lock.unlock();
    wake_.notify_all();
}

void MainQueue::sync(const Task& task) {
    if (isMainThread()) {
        task();
        return;
    }
    runAndWait(task);
}

bool MainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void MainQueue::setDispatcher(std::function<void(Task)> dispatcher) {
    std::deque<Task> pending;
    {
        std::lock_guard guard(mutex_);
        dispatcher_ = dispatcher;
        if (dispatcher_) pending.swap(tasks_);
    }
    for (auto& task : pending) dispatcher(std::move(task));
}

bool MainQueue::runOne(std::unique_lock<std::mutex>& lock) {
    if (tasks_.empty()) return false;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    // Destroys the captures while still unlocked, since their destructors may call async().
    task = nullptr;
    lock.lock();
    return true;
}

size_t MainQueue::drain() {
    size_t ran = 0;
    std::unique_lock lock(mutex_);
    while (runOne(lock)) ++ran;
    return ran;
}

bool MainQueue::runUntil(const std::function<bool()>& done, Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (runOne(lock)) {
            lock.unlock();
            const bool finished = done();
            lock.lock();
            if (finished) return true;
        }
        lock.unlock();
        if (done()) return true;
        lock.lock();
        // A task may have arrived while `done` ran unlocked; its wake-up is already spent, so look
        // before sleeping.
        if (!tasks_.empty()) continue;
        // `done` may turn true on another thread without a task arriving: look again now and then.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            lock.unlock();
            return done();
        }
        wake_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(10)));
    }
}

void MainQueue::run(const std::function<bool()>& stop) {
    while (!stop()) {
        std::unique_lock lock(mutex_);
        // `stop` is only asked again after a task has run, so whoever changes its answer must
        // queue one.
        wake_.wait(lock, [this] { return !tasks_.empty(); });
        runOne(lock);
    }
}

}  // namespace zarvo
