#pragma once
// A window's staleness token. Each start takes a ticket and makes every earlier ticket stale; a
// ticket's stop token may be asked from any thread, as often as a search likes, and asks to stop
// once the token is gone too, so that work still running when its window went ends quietly.

#include <cstdint>
#include <memory>

#include "platform/AtomicCounter.h"
#include "platform/StopToken.h"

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
    StopToken test(Ticket ticket) const {
        return StopToken::onceOvertaken(std::weak_ptr<const void>(counter_), *counter_, ticket.value);
    }

private:
    std::shared_ptr<AtomicCounter> counter_ = std::make_shared<AtomicCounter>();
};

}  // namespace zarvo
