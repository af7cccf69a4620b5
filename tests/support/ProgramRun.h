#pragma once
// Runs one of the built executables as a user would: its own process, standard input from
// /dev/null, standard output and error caught in files of a scratch folder.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace zarvo::test {

// For a program the test starts as a user would: none of the developer switches (TOVRICK_*) that
// the test run itself may carry, until the end of the scope. Whatever a test sets after it holds.
class NoDeveloperSwitches {
public:
    NoDeveloperSwitches() {
        std::vector<std::string> names;
        for (char** variable = environ; *variable; ++variable) {
            const std::string_view entry(*variable);
            if (entry.starts_with("TOVRICK_")) names.emplace_back(entry.substr(0, entry.find('=')));
        }
        for (std::string& name : names) cleared_.push_back(std::make_unique<ScopedEnv>(std::move(name), std::nullopt));
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

struct ProgramRun {
    int status = -1;  // the exit status, -1 when it did not exit
    std::string out;
    std::string err;
};

inline std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A program's name in the build folder ("zarvo", "Zarvo"), or an absolute path, as a path.
inline std::string programPath(const std::string& program) {
    return program.starts_with('/') ? program : zarvo::test::binaryDir().string() + "/" + program;
}

// `program` as programPath reads it.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& words,
                             const std::filesystem::path& scratch) {
    std::vector<std::string> args{programPath(program)};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto out = scratch / "program.out";
    const auto err = scratch / "program.err";
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = test::forkFlushed();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(in);
    ::close(o);
    ::close(e);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readWhole(out), readWhole(err)};
}

// `program` with standard input, output and error all on one terminal; `out` is everything the
// terminal received, with its line ends as the program wrote them.
inline ProgramRun runProgramInTerminal(const std::string& program, const std::vector<std::string>& words) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    ::tcgetattr(terminal, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal, TCSANOW, &raw);
    std::vector<std::string> args{programPath(program)};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = test::forkFlushed();
    if (pid == 0) {
        for (int fd = 0; fd <= 2; ++fd) ::dup2(terminal, fd);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(terminal);
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<size_t>(n));  // EIO at the end
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, received, ""};
}

// One of the built executables running in the background (the application), in the environment
// of the moment it started, its standard output and error both in one log file. Killed when
// still running at the end of the scope. `beforeStart` runs in the new process just before the
// program replaces it; when it answers false the program never starts and the process exits with
// status 77.
class BackgroundProgram {
public:
    BackgroundProgram(const std::string& program, std::filesystem::path log,
                      const std::function<bool()>& beforeStart = {})
        : log_(std::move(log)) {
        std::string path = programPath(program);
        char* argv[] = {path.data(), nullptr};
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = test::forkFlushed();
        if (pid_ == 0) {
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (beforeStart && !beforeStart()) ::_exit(77);
            ::execve(argv[0], argv, environ);
            ::_exit(127);
        }
        ::close(in);
        ::close(out);
        if (pid_ < 0) status_ = "not started";
    }
    ~BackgroundProgram() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool running() { return !exited(); }
    std::string log() const { return readWhole(log_); }
    void signal(int number) const {
        if (pid_ > 0) ::kill(pid_, number);
    }
    // Whether the log holds `text` before the time is up or the program ends.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) {
        for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            if (log().find(text) != std::string::npos) return true;
            if (exited()) return log().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // "exit N" or "signal N" once it ended within the time, else nothing.
    std::optional<std::string> waitForEnd(std::chrono::milliseconds timeout) {
        for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            if (exited()) return status_;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exited() ? status_ : std::nullopt;
    }

private:
    bool exited() {
        if (status_) return true;
        int raw = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        status_ =
            WIFEXITED(raw) ? "exit " + std::to_string(WEXITSTATUS(raw)) : "signal " + std::to_string(WTERMSIG(raw));
        pid_ = -1;
        return true;
    }

    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::optional<std::string> status_;
};

}  // namespace zarvo::test
