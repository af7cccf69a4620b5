/*
 * Starts programs with posix_spawn, without a shell, and sees to their end in different ways.
 * run() and succeeds() wait on the calling thread and kill the child at the deadline,
 * startDetached() leaves the wait to a thread, and startTalking() hands the bare id to its caller.
 * A Running shares its State with a detached reaper thread, which reaps the child and then closes
 * the descriptors. terminate() sends SIGTERM, sets a deadline and wakes the reaper, which sends
 * SIGKILL if the child is still there when it passes.
 */
#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/DetachedThread.h"

extern char** environ;

namespace zarvo::ChildProcess {

namespace {

// Blocks until the child has ended and reaps it. -1 means it could not be waited for, which
// exitedCleanly() counts as a failure.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Pairs each init with its destroy on every way out of spawn(). Not copyable, since a second
// destroy of the same contents would follow.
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
// stdoutFd (each /dev/null when -1), standard error to /dev/null; in a session of its own when
// `ownSession`. 0 with the child's id in `pid`, else the error number of the failure.
int spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, pid_t& pid, bool ownSession = false) {
    if (argv.empty()) return EINVAL;
    SpawnSetup setup;
    // The child carries these actions out in the order they are added. The copies onto 0 and 1
    // must come before closefrom, which closes everything from 3 up, the originals included.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, stdinFd, 0);
    else posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    // Ignored and blocked signals pass on to a new program. The child gets default handling and an
    // empty mask instead, so that SIGTERM, for one, reaches it as usual.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    const int flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | (ownSession ? POSIX_SPAWN_SETSID : 0);
    posix_spawnattr_setflags(&setup.attr, static_cast<short>(flags));

    // The pointers lead into argv's own strings, which outlive the call; the list has to end with
    // a null pointer.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Does not search PATH, so argv[0] must be a path, such as findOnPath() gives. A failure is
    // returned as the error number and not left in errno.
    return ::posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attr, args.data(), environ);
}

std::optional<pid_t> spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd) {
    pid_t pid = -1;
    if (spawn(argv, stdinFd, stdoutFd, pid) != 0) return std::nullopt;
    return pid;
}

// The child's wait status once it has ended, or nullopt when it still runs at the deadline.
std::optional<int> endedBy(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    // Looks at the child before the clock, so one that has already ended is reported even when the
    // deadline has passed. -1 when it cannot be waited for.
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

// Takes the first folder on PATH that holds a regular file this process may execute. A name with a
// slash is refused, as it would lead out of the folders being searched.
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
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; the
    // child's copy on descriptor 1 does not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    // This process closes its write end straight after, or the read below would never see the end
    // of the output.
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
        // Worked out anew each round, so interrupted or short polls do not stretch the limit. Less
        // than a whole millisecond left counts as none.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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
        // Cannot wrap, since the text never grows past the cap. With a cap of 100 and 90 bytes
        // held, a read of 20 adds 10 and marks the result truncated; exactly 100 bytes is not
        // truncated.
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
        // The killed child still has to be reaped, or it would stay a zombie.
        status = waitFor(*pid);
    }
    if (timedOut) return std::nullopt;
    // Cut output is still an answer. The child was killed for it, so its exit status says nothing
    // and is not looked at.
    if (result.truncated) return result;
    if (!exitedCleanly(*status)) return std::nullopt;
    return result;
}

// Only the exit code matters: the child's output goes to /dev/null. One that overruns the limit is
// killed, reaped and counted as failed.
bool succeeds(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, int stdinFd) {
    const std::optional<pid_t> pid = spawn(argv, stdinFd, -1);
    if (!pid) return false;
    if (const auto status = endedBy(*pid, std::chrono::steady_clock::now() + timeout)) return exitedCleanly(*status);
    ::kill(*pid, SIGKILL);
    waitFor(*pid);
    return false;
}

// One descriptor, such as an end of a socket pair, serves as both the child's input and output.
// The caller keeps its own copy open and has to reap the child.
std::optional<pid_t> startTalking(const std::vector<std::string>& argv, int stdio) { return spawn(argv, stdio, stdio); }

bool startDetached(const std::vector<std::string>& argv) {
    pid_t pid = -1;
    if (spawn(argv, -1, -1, pid, true) != 0) return false;
    // Without a thread to wait for it, it stays a zombie until this process ends: no more is lost.
    static_cast<void>(zarvo::startDetached([pid] { waitFor(pid); }));
    return true;
}

struct Running::State {
    pid_t pid = -1;
    // Stands for this very process, even if its number is given to another after it has been
    // reaped.
    int pidFd = -1;
    int wakeFd = -1;  // tells the reaper that a kill deadline was set
    mutable std::mutex mutex;
    mutable std::condition_variable endedChanged;
    bool ended = false;  // reaped; pidFd and wakeFd are closed once this is set
    // Set by terminate() and cleared by the reaper once it has sent SIGKILL.
    std::optional<std::chrono::steady_clock::time_point> killAt;

    // Call with the mutex held: the reaper sets `ended` under it before closing pidFd, so a closed
    // descriptor is never signalled.
    void signal(int number) {
        if (!ended) ::pidfd_send_signal(pidFd, number, nullptr, 0);
    }
};

namespace {

void reap(const std::shared_ptr<Running::State>& state) {
    while (true) {
        // Without a kill deadline poll waits with no limit, until the child ends or wakeFd is
        // written.
        int timeoutMs = -1;
        {
            std::lock_guard guard(state->mutex);
            if (state->killAt) {
                const auto left = *state->killAt - std::chrono::steady_clock::now();
                // Rounded up, so that 0.4 ms left waits 1 ms and does not spin on a timeout of 0.
                // A passed deadline is held at 0, as a negative timeout would wait for ever.
                timeoutMs =
                    static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            }
        }
        pollfd fds[2] = {{state->pidFd, POLLIN, 0}, {state->wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR) break;  // cannot watch any more: wait for the end below
        if (fds[0].revents != 0) break;
        if (fds[1].revents & POLLIN) {
            // Reading sets the counter back to zero; otherwise every later poll would return at
            // once.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(state->wakeFd, &count, sizeof count);
        }
        std::lock_guard guard(state->mutex);
        if (state->killAt && std::chrono::steady_clock::now() >= *state->killAt) {
            state->signal(SIGKILL);
            // With the deadline gone the next poll waits without limit for the killed child to
            // end.
            state->killAt.reset();
        }
    }
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(state->pidFd), &info, WEXITED) < 0 && errno == EINTR) {}
    {
        // Set before the descriptors are closed. The other methods test it under this lock before
        // they use them.
        std::lock_guard guard(state->mutex);
        state->ended = true;
    }
    state->endedChanged.notify_all();
    ::close(state->pidFd);
    ::close(state->wakeFd);
}

}  // namespace

Expected<std::shared_ptr<Running>> Running::start(const std::vector<std::string>& argv) {
    auto state = std::make_shared<State>();
    if (const int failed = spawn(argv, -1, -1, state->pid)) return Failure{std::strerror(failed), failed};
    std::string error;
    // The child has not been reaped yet, so its number cannot have passed to another process.
    state->pidFd = ::pidfd_open(state->pid, 0);
    state->wakeFd = state->pidFd >= 0 ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (state->wakeFd >= 0) {
        try {
            // The thread holds its own share of the state, which therefore outlives the Running if
            // need be.
            std::thread(reap, state).detach();
            return std::shared_ptr<Running>(new Running(state));
        } catch (const std::system_error& failure) {
            error = failure.what();
        }
    } else {
        error = std::strerror(errno);
    }
    // Without a reaper the child cannot be watched: it must not run on unwatched.
    ::kill(state->pid, SIGKILL);
    waitFor(state->pid);
    if (state->pidFd >= 0) ::close(state->pidFd);
    if (state->wakeFd >= 0) ::close(state->wakeFd);
    return Failure{error};
}

// Does not wait for the child: the reaper goes on alone and sends SIGKILL if the grace runs out.
Running::~Running() { terminate(); }

pid_t Running::pid() const { return state_->pid; }

bool Running::isRunning() const {
    std::lock_guard guard(state_->mutex);
    if (state_->ended) return false;
    // Ended but not yet reaped counts as ended: its pidfd reads as ready from the moment it exits.
    pollfd exited{state_->pidFd, POLLIN, 0};
    // 0 means that nothing is ready within no time at all, so the child still runs.
    return ::poll(&exited, 1, 0) == 0;
}

void Running::terminate(std::chrono::milliseconds grace) {
    std::lock_guard guard(state_->mutex);
    // A second call while a deadline is pending changes nothing, not even with a shorter grace.
    if (state_->ended || state_->killAt) return;
    state_->signal(SIGTERM);
    state_->killAt = std::chrono::steady_clock::now() + grace;
    const uint64_t one = 1;
    // Without this the reaper would sleep on in a poll that knows of no deadline. An eventfd takes
    // a whole 8-byte number.
    [[maybe_unused]] const ssize_t put = ::write(state_->wakeFd, &one, sizeof one);
}

// Waits for the child to be reaped and does nothing to end it. True at once if that has already
// happened, false when the time runs out first.
bool Running::waitForEnd(std::chrono::milliseconds timeout) const {
    std::unique_lock hold(state_->mutex);
    return state_->endedChanged.wait_for(hold, timeout, [&] { return state_->ended; });
}

}  // namespace zarvo::ChildProcess
