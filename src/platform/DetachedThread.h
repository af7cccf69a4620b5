#pragma once
// Work that may block for long (a model step) on a thread of its own that nobody joins, so that
// quitting never waits for it. The work must reach nothing that ends before the process does,
// except through shared ownership.

#include <system_error>
#include <thread>
#include <utility>

#include "platform/TaskQueue.h"

namespace zarvo {

// False when no thread could be started; the task did not run then.
[[nodiscard]] inline bool startDetached(Task task) {
    try {
        std::thread(std::move(task)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace zarvo
