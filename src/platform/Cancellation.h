#pragma once
// A request to stop that work running elsewhere can poll or sleep on. Whoever started the work
// cancels it when it no longer wants the answer (a time limit ran out); the work notices at its next
// check, or at once while it sleeps, and gives up. Safe from any thread.

#include <condition_variable>
#include <exception>
#include <mutex>

#include "platform/Clock.h"

namespace zarvo {

// Thrown by work that noticed it was cancelled.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

class Cancellation {
public:
    void cancel();
    bool isCancelled() const;
    // Sleeps for the duration unless cancelled first; answers whether the sleep ran its full length.
    bool sleepFor(Duration duration) const;
    // Throws Cancelled once cancelled.
    void throwIfCancelled() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    bool cancelled_ = false;
};

}  // namespace zarvo
