#pragma once
// Short-lived helper programs whose output we read (document converters). Started with posix_spawn
// and an argument vector, never a shell; descriptors from 3 up closed, signals reset to default;
// the output and the running time are capped and the child is always reaped.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::ChildProcess {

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

}  // namespace zarvo::ChildProcess
