/*
 * Guards one flag with a mutex, so that polling threads read it safely and sleeping ones are woken
 * by cancel().
 */
#include "platform/Cancellation.h"

namespace zarvo {

void Cancellation::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}

bool Cancellation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool Cancellation::sleepFor(Duration duration) const {
    std::unique_lock lock(mutex_);
    // The flag is tested before sleeping too, so an earlier cancel returns at once; the wait
    // answers the flag, hence the negation.
    return !wake_.wait_for(lock, duration, [this] { return cancelled_; });
}

void Cancellation::throwIfCancelled() const {
    if (isCancelled()) throw Cancelled();
}

}  // namespace zarvo
