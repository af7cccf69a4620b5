#pragma once
// Somewhere to run a piece of work later: a serial queue's worker thread or the main queue.

#include <functional>

namespace zarvo {

using Task = std::function<void()>;

class TaskQueue {
public:
    virtual ~TaskQueue() = default;
    virtual void async(Task task) = 0;

protected:
    // Posts the task and blocks until it has run. The caller makes sure it is not the queue's own
    // thread, which would wait for ever.
    void runAndWait(const Task& task);
};

}  // namespace zarvo
