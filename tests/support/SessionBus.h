#pragma once
// A session bus of the test's own (dbus-daemon), so that what the test puts on it and asks of it
// meets nothing else of this machine. Its address is empty when dbus-daemon cannot start.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/TestSupport.h"

namespace zarvo::test {

class SessionBus {
public:
    SessionBus() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = test::forkFlushed();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 2);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        char byte = 0;
        while (::read(out[0], &byte, 1) == 1 && byte != '\n') address_ += byte;
        ::close(out[0]);
    }
    ~SessionBus() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace zarvo::test
