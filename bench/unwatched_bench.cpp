// New files in folders without a watch, with the application as a user starts it on a tree the
// size of a real home but with fewer watches than the tree has folders: how many of 20 files
// dropped into folders without a watch `zarvo` finds within 90 s, and how much of a core the
// application takes at rest meanwhile. Then the same after a restart from the saved index.
//
//   unwatched_bench <tree> [watches]   (as root; watches: 30000 by default)
//
// The application takes half of fs.inotify.max_user_watches; in a mount namespace of its own it
// reads twice `watches` there. The files it drops are removed again; ZARVO_REST_SECONDS (180)
// sets the time at rest.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cli/CommandSocket.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int droppedFiles = 20;
constexpr auto foundWithin = 90s;

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// CPU ticks of the whole process (user and system).
long cpuTicks(pid_t pid) {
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

// The inodes of the folders the process watches, from its inotify descriptors.
std::set<ino_t> watchedInodes(pid_t pid) {
    std::set<ino_t> inodes;
    for (const auto& info : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo")) {
        std::ifstream in(info.path());
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(" ino:");
            if (!line.starts_with("inotify") || at == std::string::npos) continue;
            inodes.insert(static_cast<ino_t>(std::stoull(line.substr(at + 5), nullptr, 16)));
        }
    }
    return inodes;
}

// Every folder of the tree, in walk order.
std::vector<fs::path> foldersOf(const fs::path& tree) {
    std::vector<fs::path> folders{tree};
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(tree, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) folders.push_back(it->path());
    return folders;
}

class Application {
public:
    // Walks `tree` in place of "/", with half of `watches` watches; the bench keeps no such
    // variable itself, which would keep the tool from asking the application.
    Application(const std::string& tree, const fs::path& log, const fs::path& limit) {
        program_ = std::string(ZARVO_BINARY_DIR) + "/Zarvo";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(limit.c_str(), "/proc/sys/fs/inotify/max_user_watches", nullptr, MS_BIND, nullptr) != 0) {
                std::perror("a smaller watch limit for the application");
                ::_exit(126);
            }
            ::setenv("TOVRICK_INDEX_ROOT", tree.c_str(), 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("QT_QPA_PLATFORM");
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

    bool serving() {
        const auto started = Steady::now();
        for (;;) {
            const auto answer = zarvo::CLI::askApp(zarvo::CLI::Request{"no-such-name-anywhere", false, false});
            const auto* response = std::get_if<zarvo::CLI::Response>(&answer);
            if (response && !response->error) return true;
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_ || Steady::now() - started > 900s) return false;
            std::this_thread::sleep_for(50ms);
        }
    }

private:
    std::string program_;
    pid_t pid_ = -1;
};

// Until the application has said nothing for five seconds and its index queue has had time to
// take the walk's events.
void settle(const fs::path& log) {
    std::uintmax_t size = 0;
    for (auto quietSince = Steady::now(); Steady::now() - quietSince < 5s;) {
        std::this_thread::sleep_for(250ms);
        std::error_code ignored;
        const std::uintmax_t now = fs::file_size(log, ignored);
        if (now != size) quietSince = Steady::now();
        size = now;
    }
}

std::string budgetLine(const fs::path& log) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("watching ") != std::string::npos || line.find("no more file watches") != std::string::npos)
            return line;
    return "(no word of a watch budget)";
}

// Drops one file into each of 20 folders without a watch, spread over the tree, and asks `zarvo`
// every two seconds until all are found or 90 s have passed.
void dropAndFind(pid_t pid, const fs::path& tree, const fs::path& scratch, const std::string& tag) {
    const std::set<ino_t> watched = watchedInodes(pid);
    std::vector<fs::path> unwatched;
    for (const fs::path& folder : foldersOf(tree)) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0 && !watched.count(status.st_ino)) unwatched.push_back(folder);
    }
    std::printf("  %zu folders watched, %zu without a watch\n", watched.size(), unwatched.size());
    if (unwatched.size() < droppedFiles) {
        std::printf("  too few folders without a watch to drop %d files\n", droppedFiles);
        return;
    }
    const std::string stem = "unwatchedprobe" + tag;
    std::vector<fs::path> files;
    for (int k = 0; k < droppedFiles; ++k) {
        const fs::path file =
            unwatched[static_cast<size_t>(k) * unwatched.size() / droppedFiles] / (stem + "_" + std::to_string(k));
        zarvo::test::writeFile(file, "");
        files.push_back(file);
    }
    const auto dropped = Steady::now();
    std::vector<double> foundAfter(files.size(), -1);
    size_t found = 0;
    while (found < files.size() && Steady::now() - dropped < foundWithin) {
        std::this_thread::sleep_for(2s);
        const std::string listed = zarvo::test::runProgram("zarvo", {stem}, scratch).out;
        const double seconds = std::chrono::duration<double>(Steady::now() - dropped).count();
        for (size_t k = 0; k < files.size(); ++k) {
            if (foundAfter[k] >= 0 || listed.find(files[k].string() + "\n") == std::string::npos) continue;
            foundAfter[k] = seconds;
            ++found;
        }
    }
    std::vector<double> times;
    for (double seconds : foundAfter)
        if (seconds >= 0) times.push_back(seconds);
    std::sort(times.begin(), times.end());
    std::printf("  found by zarvo within %lld s: %zu of %zu", static_cast<long long>(foundWithin.count()), found,
                files.size());
    if (!times.empty()) std::printf(" (median after %.0f s, last after %.0f s)", times[times.size() / 2], times.back());
    std::printf("   (load %s)\n", loadAverage().c_str());
    for (const fs::path& file : files) ::unlink(file.c_str());
}

void measureRest(pid_t pid, int seconds) {
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    std::vector<double> perMinute;
    for (int left = seconds; left > 0; left -= 60) {
        const int span = std::min(left, 60);
        const long before = cpuTicks(pid);
        const auto started = Steady::now();
        std::this_thread::sleep_for(std::chrono::seconds(span));
        const double elapsed = std::chrono::duration<double>(Steady::now() - started).count();
        const double share =
            100.0 * static_cast<double>(cpuTicks(pid) - before) / static_cast<double>(ticksPerSecond) / elapsed;
        perMinute.push_back(share);
        std::printf("  at rest, %.0f s: %.2f %% of a core   (load %s)\n", elapsed, share, loadAverage().c_str());
    }
    std::sort(perMinute.begin(), perMinute.end());
    std::printf("  at rest, median of %zu: %.2f %% of a core\n", perMinute.size(), perMinute[perMinute.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zarvo;
    const test::ScopedEnv noRoot("TOVRICK_INDEX_ROOT", std::nullopt);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <tree> [watches]   (bench/make-home-tree.py makes one)\n", argv[0]);
        return 2;
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "%s: runs as root, to give the application a watch limit of its own\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string tree = fs::absolute(argv[1]).lexically_normal().string();
    const long watches = argc == 3 ? std::atol(argv[2]) : 30000;
    int rest = 180;
    if (const char* value = std::getenv("ZARVO_REST_SECONDS")) rest = std::max(1, std::atoi(value));

    test::TempHome home;
    const fs::path limit = home.dir() / "max_user_watches";
    test::writeFile(limit, std::to_string(2 * watches) + "\n");
    std::printf("tree %s, %ld watches for the application\n", tree.c_str(), watches);
    for (const char* start : {"first start (walk)", "restart (saved index)"}) {
        const fs::path log = home.dir() / "application.log";
        Application app(tree, log, limit);
        if (!app.serving()) {
            std::fprintf(stderr, "the application did not come up\n");
            return 1;
        }
        settle(log);
        std::printf(" %s\n  the application: %s\n", start, budgetLine(log).c_str());
        dropAndFind(app.pid(), tree, home.dir().path(), std::to_string(::getpid()) + (start[0] == 'f' ? "a" : "b"));
        measureRest(app.pid(), rest);
    }
    return 0;
}
