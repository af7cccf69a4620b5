#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarvo::ChildProcess {

namespace {

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// Starts argv[0] with the arguments argv: standard input from stdinFd, standard output to
// stdoutFd (each /dev/null when -1), standard error to /dev/null. nullopt when it cannot start.
std::optional<pid_t> spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd) {
    if (argv.empty()) return std::nullopt;
    SpawnSetup setup;
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, stdinFd, 0);
    else posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attr, args.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

// The child's wait status once it has ended, or nullopt when it still runs at the deadline.
std::optional<int> endedBy(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        ::usleep(2000);
    }
}

bool exitedCleanly(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

std::optional<std::string> findOnPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // An empty entry would mean the working folder: never run a program from there.
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate = std::string(folder) + "/" + std::string(name);
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

std::optional<Output> run(const std::vector<std::string>& argv, int stdinFd, size_t outputCap,
                          std::chrono::milliseconds timeout) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    const std::optional<pid_t> pid = spawn(argv, stdinFd, pipeFds[1]);
    ::close(pipeFds[1]);
    if (!pid) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }

    Output result;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd waitFor{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (got == 0) break;
        const size_t room = outputCap - result.stdoutText.size();
        if (static_cast<size_t>(got) > room) {
            result.stdoutText.append(buffer, room);
            result.truncated = true;
            break;
        }
        result.stdoutText.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    // A child that closed its output may still run on: it gets what is left of the time limit.
    std::optional<int> status;
    if (!timedOut && !result.truncated) {
        status = endedBy(*pid, deadline);
        timedOut = !status;
    }
    if (timedOut || result.truncated) {
        ::kill(*pid, SIGKILL);
        status = waitFor(*pid);
    }
    if (timedOut) return std::nullopt;
    if (result.truncated) return result;
    if (!exitedCleanly(*status)) return std::nullopt;
    return result;
}

bool succeeds(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, int stdinFd) {
    const std::optional<pid_t> pid = spawn(argv, stdinFd, -1);
    if (!pid) return false;
    if (const auto status = endedBy(*pid, std::chrono::steady_clock::now() + timeout)) return exitedCleanly(*status);
    ::kill(*pid, SIGKILL);
    waitFor(*pid);
    return false;
}

}  // namespace zarvo::ChildProcess
