#include "platform/BlockingBridge.h"

#include <chrono>

namespace zarvo {

void waitKeepingMainFree(Semaphore& semaphore, MainQueue& main) {
    if (!main.isMainThread()) {
        semaphore.acquire();
        return;
    }
    // Work already done is taken at once, without a turn of the queue.
    if (semaphore.try_acquire()) return;
    constexpr auto turn = std::chrono::milliseconds(20);
    while (!main.runUntil([&] { return semaphore.try_acquire(); }, turn)) {}
}

}  // namespace zarvo
