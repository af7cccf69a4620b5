#pragma once
// What a long job (a search, a walk, a read of many files) asks as it goes: whether whoever started
// it wants it to stop. The job gives up at its next check once it does. Asking has no side effect
// and is safe from the threads the token's maker allows (a ticket's, from any thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/AtomicCounter.h"

namespace zarvo {

class StopToken {
public:
    // Never asks to stop.
    StopToken() = default;
    // Asks to stop once `stopRequested` answers true.
    explicit StopToken(std::function<bool()> stopRequested) : stopRequested_(std::move(stopRequested)) {}

    // For a ticket taken from a counter that lives as long as the process: stops once the counter
    // moved past it.
    static StopToken onceOvertaken(const AtomicCounter& counter, int64_t ticket) {
        return StopToken([&counter, ticket] { return counter.value() != ticket; });
    }
    // For a counter that belongs to `owner`: stops once the counter moved past the ticket, or the
    // owner is gone.
    static StopToken onceOvertaken(std::weak_ptr<const void> owner, const AtomicCounter& counter, int64_t ticket) {
        return StopToken([owner = std::move(owner), &counter, ticket] {
            const auto alive = owner.lock();
            return !alive || counter.value() != ticket;
        });
    }

    bool stopRequested() const { return stopRequested_ && stopRequested_(); }

private:
    std::function<bool()> stopRequested_;
};

}  // namespace zarvo
