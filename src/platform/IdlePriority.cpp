/*
 * Lowers a fresh thread's priorities from inside that thread, before the work begins, and waits
 * for it to end.
 */
#include "platform/IdlePriority.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace zarvo {

namespace {

// From the kernel's ioprio interface, which glibc does not wrap.
constexpr int ioprioWhoProcess = 1;
constexpr int ioprioClassIdle = 3;
constexpr int ioprioClassShift = 13;

void lowerThisThread() {
    const sched_param none{};
    sched_setscheduler(0, SCHED_IDLE, &none);
    syscall(SYS_ioprio_set, ioprioWhoProcess, 0, ioprioClassIdle << ioprioClassShift);
}

}  // namespace

void runAtIdlePriority(const std::function<void()>& work) {
    try {
        // Capturing by reference is sound because the join comes before the return. An exception
        // escaping the work here ends the process.
        std::thread thread([&work] {
            lowerThisThread();
            work();
        });
        thread.join();
    } catch (const std::system_error&) {
        work();
    }
}

}  // namespace zarvo
