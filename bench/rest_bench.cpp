// The application at rest, as a user starts it on a tree the size of a real home: how much of a core
// it takes and how often its threads wake while nothing happens, and how much memory it holds after
// the walk and after ten answers for a frequent word, then the same after a restart from the saved
// index. Once without windows, once with them offscreen, and once under a private X server with a
// window manager (Xvfb and openbox, when both are installed).
//
//   rest_bench <tree>        (bench/make-home-tree.py makes one; ZARVO_REST_SECONDS=60 by default)

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "RunningApplication.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace zarvo::bench;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

std::optional<long> statusField(const fs::path& status, const std::string& field) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return std::nullopt;
}

// Each thread's name and context switches: a sleeping thread that wakes switches once.
std::map<std::string, long> switchesByThread(pid_t pid) {
    std::map<std::string, long> switches;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        const long count = statusField(task.path() / "status", "voluntary_ctxt_switches").value_or(0) +
                           statusField(task.path() / "status", "nonvoluntary_ctxt_switches").value_or(0);
        switches[name + " " + task.path().filename().string()] = count;
    }
    return switches;
}

long residentKiB(pid_t pid) { return statusField("/proc/" + std::to_string(pid) + "/status", "VmRSS").value_or(-1); }

// Where the application shows its windows.
struct Screen {
    const char* title;
    bool windows;
    std::string display;  // empty: offscreen, when there are windows
};

// A private X server with openbox on it, ended with the object.
class XSession {
public:
    XSession() {
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        xvfb_ = spawn(
            {"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, "");
        ::close(pipe[1]);
        char number[16] = {};
        const ssize_t got = xvfb_ > 0 ? ::read(pipe[0], number, sizeof number - 1) : -1;
        ::close(pipe[0]);
        if (got <= 0) return;
        display_ = ":" + std::string(number, static_cast<size_t>(got));
        while (!display_.empty() && display_.back() == '\n') display_.pop_back();
        openbox_ = spawn({"openbox", "--sm-disable"}, display_);
        // Time to take the screen over before the application shows its window.
        std::this_thread::sleep_for(2s);
    }
    ~XSession() {
        for (const pid_t pid : {openbox_, xvfb_})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    // Empty when Xvfb or openbox could not start.
    std::string display() const { return openbox_ > 0 ? display_ : ""; }

private:
    static pid_t spawn(const std::vector<std::string>& words, const std::string& display) {
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
        std::vector<std::string> copies = words;
        std::vector<char*> argv;
        for (auto& word : copies) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }

    pid_t xvfb_ = -1, openbox_ = -1;
    std::string display_;
};

void runTool(const std::vector<std::string>& words) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        std::string program = std::string(ZARVO_BINARY_DIR) + "/zarvo";
        std::vector<char*> argv = {program.data()};
        std::vector<std::string> copies = words;
        for (auto& word : copies) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::waitpid(pid, nullptr, 0);
}

void printMemory(const char* when, pid_t pid, long entries) {
    const long kib = residentKiB(pid);
    std::printf("  resident %-34s %7.1f MB  %6.1f bytes/entry   (load %s)\n", when, static_cast<double>(kib) / 1024.0,
                static_cast<double>(kib) * 1024.0 / static_cast<double>(entries), loadAverage().c_str());
}

void measureRest(pid_t pid, int seconds) {
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const auto before = switchesByThread(pid);
    const long ticksBefore = cpuTicks(pid);
    const auto started = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = std::chrono::duration<double>(Steady::now() - started).count();
    const long ticks = cpuTicks(pid) - ticksBefore;
    long wakes = 0;
    std::string busiest;
    for (const auto& [thread, count] : switchesByThread(pid)) {
        const auto was = before.find(thread);
        const long woke = count - (was == before.end() ? 0 : was->second);
        wakes += woke;
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.2f/s", static_cast<double>(woke) / elapsed);
        if (woke > 0) busiest += "\n      " + thread + ": " + rate;
    }
    std::printf("  at rest for %.0f s: %.3f %% of a core, %.2f wake-ups a second   (load %s)\n", elapsed,
                100.0 * static_cast<double>(ticks) / static_cast<double>(ticksPerSecond) / elapsed,
                static_cast<double>(wakes) / elapsed, loadAverage().c_str());
    std::printf("    wake-ups by thread:%s\n", busiest.empty() ? " none" : busiest.c_str());
}

void tenAnswers() {
    for (int k = 0; k < 5; ++k) {
        runTool({"--count", "e"});
        runTool({"e"});
    }
}

long entriesWalked(const fs::path& log) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(" entries walked ");
        if (at == std::string::npos) at = line.find(" entries loaded ");
        if (at == std::string::npos) continue;
        std::string digits;
        for (char c : line.substr(0, at))
            if (c >= '0' && c <= '9') digits += c;
        if (!digits.empty()) return std::stol(digits);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zarvo;
    const test::ScopedEnv noRoot("TOVRICK_INDEX_ROOT", std::nullopt);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <tree>   (bench/make-home-tree.py makes one)\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string tree = fs::absolute(argv[1]).lexically_normal().string();
    int seconds = 60;
    if (const char* value = std::getenv("ZARVO_REST_SECONDS")) seconds = std::max(1, std::atoi(value));

    const XSession x11;
    std::vector<Screen> screens = {{"without windows", false, ""}, {"with windows (offscreen)", true, ""}};
    if (!x11.display().empty()) screens.push_back({"with windows (Xvfb and openbox)", true, x11.display()});
    else std::printf("no Xvfb or openbox: nothing measured under an X server\n");
    for (const Screen& screen : screens) {
        test::TempHome home;
        // Past onboarding, so that the windows start the index at once.
        test::writeFile(home.dir() / ".config/Zarvo/settings.json", R"({"onboarded": true})");
        std::printf("%s, tree %s\n", screen.title, tree.c_str());
        for (const char* start : {"first start (walk)", "restart (saved index)"}) {
            const fs::path log = home.dir() / "application.log";
            Application app(tree, log, [&screen] {
                if (!screen.display.empty()) ::setenv("DISPLAY", screen.display.c_str(), 1);
                else if (screen.windows) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            });
            if (!app.serving()) {
                std::fprintf(stderr, "the application did not come up\n");
                return 1;
            }
            settle(log);
            // The caret blinks in the focused field for its first ten seconds without input.
            if (screen.windows) std::this_thread::sleep_until(app.started() + 12s);
            const long entries = entriesWalked(log);
            std::printf(" %s: %ld entries\n", start, entries);
            printMemory("after the walk or load", app.pid(), entries);
            measureRest(app.pid(), seconds);
            tenAnswers();
            std::this_thread::sleep_for(1s);
            printMemory("after ten frequent-word answers", app.pid(), entries);
        }
    }
    return 0;
}
