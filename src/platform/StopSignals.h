#pragma once
// SIGTERM and SIGINT as work on the main queue, for a clean quit. A plain handler writes the
// signal's number to a pipe, and a thread of its own hands each one to the main queue. A signal
// that the parent left ignored or blocked is taken over too.

#include <functional>

#include "platform/MainQueue.h"

namespace zarvo::StopSignals {

// Once, on the main thread, before other threads start: they inherit its unblocked signal mask.
// Answers whether the signals are now handled.
bool install(std::function<void(int signal)> onSignal, MainQueue& main = MainQueue::shared());

}  // namespace zarvo::StopSignals
