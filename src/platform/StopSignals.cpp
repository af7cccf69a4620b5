#include "platform/StopSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace zarvo::StopSignals {

namespace {

int pipeWriteEnd = -1;

void writeSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal to act on: this one may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd, &byte, 1);
    errno = saved;
}

}  // namespace

bool install(std::function<void(int signal)> onSignal, MainQueue& main) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);  // the handler never blocks
    pipeWriteEnd = ends[1];

    std::thread reader([readEnd = ends[0], onSignal = std::move(onSignal), &main] {
        for (;;) {
            unsigned char byte = 0;
            const ssize_t got = ::read(readEnd, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            main.async([onSignal, signal = static_cast<int>(byte)] { onSignal(signal); });
        }
    });
    pthread_setname_np(reader.native_handle(), "zarvo.signals");
    reader.detach();

    struct sigaction action {};
    action.sa_handler = writeSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT}) {
        if (::sigaction(signal, &action, nullptr) != 0) return false;
        sigaddset(&stops, signal);
    }
    return pthread_sigmask(SIG_UNBLOCK, &stops, nullptr) == 0;
}

}  // namespace zarvo::StopSignals
