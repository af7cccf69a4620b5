#include "platform/StopSignals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <thread>

namespace zarvo::StopSignals {

bool install(std::function<void(int signal)> onSignal, MainQueue& main) {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT}) sigaddset(&stops, signal);
    // Blocked here and so in every thread started from here on, they wait for the reader to take
    // them: no handler runs, so no thread's wait is cut short, and none is held back as a sanitizer
    // holds a handler back until its thread, which may sleep in a read for ever, calls into it.
    if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0) return false;
    // One that the parent left ignored would be dropped unseen.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (const int signal : {SIGTERM, SIGINT}) {
        if (::sigaction(signal, &standard, nullptr) == 0) continue;
        // Blocked with nobody to take them, they would never end the process.
        pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
        return false;
    }

    std::thread reader([stops, onSignal = std::move(onSignal), &main] {
        for (;;) {
            const int signal = ::sigwaitinfo(&stops, nullptr);
            if (signal < 0 && errno == EINTR) continue;
            if (signal < 0) return;
            main.async([onSignal, signal] { onSignal(signal); });
        }
    });
    pthread_setname_np(reader.native_handle(), "zarvo.signals");
    reader.detach();
    return true;
}

}  // namespace zarvo::StopSignals
