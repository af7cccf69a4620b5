#pragma once
// The application as a user starts it, for the benchmarks that watch it from outside: started on
// a tree in place of "/", asked through its socket until it answers, its CPU time read from /proc,
// and the machine's load to print beside each figure.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

#include "cli/CommandSocket.h"

extern char** environ;

namespace zarvo::bench {

inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// CPU ticks of the whole process (user and system).
inline long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) utime = std::stol(field);
        if (k == 15) stime = std::stol(field);
    }
    return utime + stime;
}

class Application {
public:
    // Walks `tree` in place of "/", with no display; `environment` runs in the child just before the
    // application starts (to give it windows). The bench itself keeps no such variable, which
    // would keep the tool from asking the application.
    Application(const std::string& tree, const std::filesystem::path& log,
                const std::function<void()>& environment = {}) {
        program_ = std::string(ZARVO_BINARY_DIR) + "/Zarvo";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::setenv("TOVRICK_INDEX_ROOT", tree.c_str(), 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("QT_QPA_PLATFORM");
            if (environment) environment();
            char* argv[] = {program_.data(), nullptr};
            ::execve(argv[0], argv, environ);
            ::_exit(127);
        }
    }
    ~Application() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    pid_t pid() const { return pid_; }
    std::chrono::steady_clock::time_point started() const { return started_; }

    bool serving() {
        using namespace std::chrono_literals;
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            const auto answer = CLI::askApp(CLI::Request{"no-such-name-anywhere", false, false});
            const auto* response = std::get_if<CLI::Response>(&answer);
            if (response && !response->error) return true;
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_ || std::chrono::steady_clock::now() - started > 900s)
                return false;
            std::this_thread::sleep_for(50ms);
        }
    }

private:
    std::string program_;
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// Until the application has said nothing for five seconds: a walk after the start, and the save
// that follows it, are not rest.
inline void settle(const std::filesystem::path& log) {
    using namespace std::chrono_literals;
    std::uintmax_t size = 0;
    for (auto quietSince = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - quietSince < 5s;) {
        std::this_thread::sleep_for(250ms);
        std::error_code ignored;
        const std::uintmax_t now = std::filesystem::file_size(log, ignored);
        if (now != size) quietSince = std::chrono::steady_clock::now();
        size = now;
    }
}

}  // namespace zarvo::bench
