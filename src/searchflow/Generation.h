#pragma once
// A window's staleness token. Each start takes a ticket and makes every earlier ticket stale; a
// ticket's test may be asked from any thread, as often as a search likes, and answers false once
// the token is gone, so that work still running when its window went ends quietly.

#include <cstdint>
#include <memory>

#include "platform/AtomicCounter.h"
#include "plansearch/SearchPipeline.h"

namespace zarvo {

class Generation {
public:
    struct Ticket {
        int64_t value = 0;
    };

    // Main thread.
    Ticket next() { return {counter_->increment()}; }
    bool current(Ticket ticket) const { return counter_->value() == ticket.value; }
    // Any thread.
    IsCurrent test(Ticket ticket) const {
        return isCurrentTest(std::weak_ptr<const void>(counter_), *counter_, ticket.value);
    }

private:
    std::shared_ptr<AtomicCounter> counter_ = std::make_shared<AtomicCounter>();
};

}  // namespace zarvo
