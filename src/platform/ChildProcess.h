#pragma once
// Helper programs: short-lived ones whose output we read (document converters) and long-running
// ones we start and stop (the model runner). Started with posix_spawn and an argument vector, never
// a shell; descriptors from 3 up closed, signal mask and dispositions reset to default; every child
// is reaped.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"

namespace zarvo::ChildProcess {

using namespace std::chrono_literals;

struct Output {
    std::string stdoutText;
    bool truncated = false;  // the output reached the cap and the child was stopped there
};

// The absolute path of an executable named `name` in a folder of $PATH, or nullopt.
std::optional<std::string> findOnPath(std::string_view name);

// Runs argv[0] (a path) with the arguments argv; its standard input is stdinFd (or /dev/null when
// -1), its standard error /dev/null. nullopt when it cannot start, exits with a non-zero status or
// a signal, or is still running after `timeout` (it is killed then). Output beyond outputCap bytes
// stops the child and gives the first outputCap bytes, marked truncated.
std::optional<Output> run(const std::vector<std::string>& argv, int stdinFd, size_t outputCap,
                          std::chrono::milliseconds timeout);

// Runs argv[0] (a path) with the arguments argv, for programs whose output nobody reads
// (launchers): standard input from stdinFd (or /dev/null when -1), output and error on /dev/null.
// True when it exits with status 0 within `timeout` (it is killed after that). A program it starts
// in turn cannot hold the caller up through a pipe.
bool succeeds(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, int stdinFd = -1);

// Starts argv[0] (a path) with the arguments argv, its standard input and output both `stdio` (one
// end of a socket pair, say), its standard error /dev/null, and does not wait for it: the caller
// reaps it. nullopt when it cannot start.
std::optional<pid_t> startTalking(const std::vector<std::string>& argv, int stdio);

// Starts argv[0] (a path) with the arguments argv in a session of its own, standard input, output
// and error on /dev/null, and does not wait for it (openers, which may run the chosen application
// in the foreground): true when it could start. A thread of its own reaps it when it ends.
[[nodiscard]] bool startDetached(const std::vector<std::string>& argv);

// A child that runs until it ends or is stopped (a server). A reaper thread of its own waits for its
// end through a pidfd: no other child's status is ever taken, a dead child never reads as running,
// no zombie stays, and no signal can reach a later process that was given the same id.
class Running {
public:
    // Starts argv[0] (an absolute path) with the arguments argv, standard input, output and error on
    // /dev/null. When it cannot start, the system's reason.
    static Expected<std::shared_ptr<Running>> start(const std::vector<std::string>& argv);
    // A child still running when its last handle goes is terminated, as by terminate().
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    pid_t pid() const;
    bool isRunning() const;
    // Asks the child to end (SIGTERM) and sends it SIGKILL `grace` later unless it has ended by then.
    // Returns at once; a second call keeps the earlier deadline.
    void terminate(std::chrono::milliseconds grace = 5s);
    // Waits up to `timeout` for the child to end and be reaped; true once it has.
    bool waitForEnd(std::chrono::milliseconds timeout) const;

    struct State;

private:
    explicit Running(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace zarvo::ChildProcess
