#pragma once
// Background work that must not slow the user's own: it runs on a thread of its own at idle CPU
// and I/O priority, and so do the threads it starts, which inherit both. A thread cannot raise its
// priority again without privileges, hence a thread for the work rather than the caller's.

#include <functional>

namespace zarvo {

// Runs the work and returns once it is done. Priorities the system will not lower stay as they
// are; when no thread can be started, the work runs on the caller's thread.
void runAtIdlePriority(const std::function<void()>& work);

}  // namespace zarvo
