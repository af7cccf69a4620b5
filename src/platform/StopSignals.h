#pragma once
// SIGTERM and SIGINT as work on the main queue, for a clean quit. Every thread blocks them, and one
// of their own waits for them and hands each to the main queue. A signal that the parent
// left ignored or blocked is taken over too; children started through ChildProcess get an empty
// mask and default handlers again.

#include <functional>

#include "platform/MainQueue.h"

namespace zarvo::StopSignals {

// Once, on the main thread, before other threads start: they inherit its mask, which blocks the
// signals. Answers whether the signals are now handled.
[[nodiscard]] bool install(std::function<void(int signal)> onSignal, MainQueue& main = MainQueue::shared());

}  // namespace zarvo::StopSignals
