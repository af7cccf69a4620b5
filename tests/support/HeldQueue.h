#pragma once
// Keeps a serial queue busy until released: the work queued behind the hold waits, where a test can
// see it under way.

#include <future>
#include <memory>

#include "platform/SerialQueue.h"

namespace zarvo::test {

class HeldQueue {
public:
    ~HeldQueue() { release(); }

    // Returns once the queue has started the hold.
    void hold(SerialQueue& queue) {
        gate_ = std::make_shared<std::promise<void>>();
        auto opened = gate_->get_future().share();
        std::promise<void> started;
        auto running = started.get_future();
        queue.async([opened, &started] {
            started.set_value();
            opened.wait();
        });
        running.wait();
    }
    void release() {
        if (gate_) gate_->set_value();
        gate_.reset();
    }

private:
    std::shared_ptr<std::promise<void>> gate_;
};

}  // namespace zarvo::test
