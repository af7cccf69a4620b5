/*
 * Keeps pending timers in a map under one mutex and hands the due ones to their target queues. A
 * worker sleeps until the earliest deadline; with a manual clock no worker starts and the clock's
 * advance callback calls fireDue instead. A Timer holds a bare pointer to its queue, so the queue
 * must outlive each Timer still set. Cancelling does not recall a task already handed to its
 * target.
 */
#include "platform/Timers.h"

#include <pthread.h>

#include <vector>

namespace zarvo {

Timer::Timer(Timer&& other) noexcept : owner_(other.owner_), id_(other.id_) { other.owner_ = nullptr; }

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // The timer held so far is cancelled first, or it would stay queued with no handle to stop
        // it.
        cancel();
        owner_ = other.owner_;
        id_ = other.id_;
        other.owner_ = nullptr;
    }
    return *this;
}

Timer::~Timer() { cancel(); }

void Timer::cancel() {
    if (owner_) owner_->cancel(id_);
    owner_ = nullptr;
}

TimerQueue::TimerQueue(Clock& clock) : clock_(clock) {
    if (clock_.isManual()) clock_.onAdvance([this] { fireDue(); });
}

TimerQueue& TimerQueue::shared() {
    static TimerQueue* queue = new TimerQueue(systemClock());
    return *queue;
}

TimerQueue::~TimerQueue() {
    {
        std::lock_guard guard(mutex_);
        // Set under the lock, so the worker cannot miss it between testing the flag and starting
        // to wait.
        stopping_ = true;
        entries_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

Timer TimerQueue::once(TaskQueue& target, Duration delay, Task task) {
    return add({&target, clock_.now() + delay, Duration::zero(), std::make_shared<Task>(std::move(task))});
}

Timer TimerQueue::repeating(TaskQueue& target, Duration first, Duration interval, Task task) {
    // A zero interval marks a one-shot entry, so a repeating timer gets at least one tick.
    if (interval <= Duration::zero()) interval = Duration(1);
    return add({&target, clock_.now() + first, interval, std::make_shared<Task>(std::move(task))});
}

Timer TimerQueue::add(Entry entry) {
    uint64_t id;
    {
        std::lock_guard guard(mutex_);
        // The worker starts with the first timer: a process that sets none starts no thread.
        if (!clock_.isManual() && !worker_.joinable() && !stopping_) {
            worker_ = std::thread([this] { work(); });
            pthread_setname_np(worker_.native_handle(), "zarvo.timers");
        }
        id = nextId_++;
        entries_.emplace(id, std::move(entry));
    }
    // The new deadline may be earlier than the one the worker is sleeping towards, so it must look
    // again.
    wake_.notify_all();
    return Timer(this, id);
}

void TimerQueue::cancel(uint64_t id) {
    std::lock_guard guard(mutex_);
    // Ids are not reused, so cancelling a one-shot timer that has fired erases nothing.
    entries_.erase(id);
}

void TimerQueue::fireDue() {
    // Collect first and queue afterwards, so that a target queue is never entered under our lock.
    std::vector<std::pair<TaskQueue*, std::shared_ptr<Task>>> due;
    {
        std::lock_guard guard(mutex_);
        const TimePoint now = clock_.now();
        for (auto it = entries_.begin(); it != entries_.end();) {
            Entry& entry = it->second;
            if (entry.due > now) {
                ++it;
                continue;
            }
            if (entry.interval == Duration::zero()) {
                due.emplace_back(entry.target, entry.task);
                it = entries_.erase(it);
                continue;
            }
            due.emplace_back(entry.target, entry.task);
            // Moves to the first deadline after now without losing the rhythm: due 10, interval 5,
            // now 22 gives 10 + 5 * (2 + 1) = 25.
            entry.due += entry.interval * ((now - entry.due) / entry.interval + 1);
            ++it;
        }
    }
    for (auto& [target, task] : due) {
        target->async([task = task] { (*task)(); });  // clang cannot capture a structured binding
    }
}

void TimerQueue::work() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        TimePoint next = TimePoint::max();
        for (auto& [id, entry] : entries_) next = std::min(next, entry.due);
        if (next == TimePoint::max()) {
            wake_.wait(lock);
        } else if (next > clock_.now()) {
            wake_.wait_until(lock, next);
        } else {
            // fireDue takes the same non-recursive mutex, so it must be free here.
            lock.unlock();
            fireDue();
            lock.lock();
        }
    }
}

}  // namespace zarvo
