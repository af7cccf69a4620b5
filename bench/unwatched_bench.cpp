// Changes in folders without a watch, with the application as a user starts it on a tree the
// size of a real home but with fewer watches than the tree has folders: how many of 20 files
// dropped into folders without a watch `zarvo` finds within 90 s, how many of them written again
// in place (no folder's time moves) it finds at their new size, how many files copied in as
// `cp -a` copies them (the folder's time set back) it finds, and how much of a core the
// application takes at rest meanwhile, which is what its look at those folders costs, beside the
// time of its walk. Then the same after a restart from the saved index.
//
//   unwatched_bench <tree> [watches]   (as root; watches: by default nine tenths of the tree's
//                                       folders, so that a tenth have none)
//
// The application takes half of fs.inotify.max_user_watches: the bench gives itself a mount
// namespace in which that reads twice `watches`, then runs as the owner of the tree, whose watches
// the kernel counts apart from those of other users' programs. The files it drops are removed
// again; ZARVO_REST_SECONDS (180) sets the time at rest.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <grp.h>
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

#include "RunningApplication.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace zarvo::bench;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int droppedFiles = 20;
constexpr auto foundWithin = 90s;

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

// The first line of the application's log that holds one of two texts, else `none`.
std::string logLine(const fs::path& log, const char* one, const char* other, const char* none) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(one) != std::string::npos || line.find(other) != std::string::npos) return line;
    return none;
}

// Asks `zarvo` every two seconds until every file is listed (with `wantedSize`, when one is given),
// or 90 s have passed, and tells how many were and when.
void waitUntilFound(const std::string& what, const std::string& stem, const fs::path& tree,
                    const std::vector<fs::path>& files, const fs::path& scratch, long wantedSize = -1) {
    const auto dropped = Steady::now();
    std::vector<double> foundAfter(files.size(), -1);
    size_t found = 0;
    while (found < files.size() && Steady::now() - dropped < foundWithin) {
        std::this_thread::sleep_for(2s);
        const std::string listed =
            zarvo::test::runProgram(
                "zarvo", wantedSize < 0 ? std::vector<std::string>{stem} : std::vector<std::string>{"--json", stem},
                scratch)
                .out;
        const double seconds = std::chrono::duration<double>(Steady::now() - dropped).count();
        for (size_t k = 0; k < files.size(); ++k) {
            // The tool names paths below the tree as the index does, from the tree's root.
            const std::string path = "/" + files[k].lexically_relative(tree).string();
            const std::string named =
                wantedSize < 0 ? path + "\n" : "\"path\":\"" + path + "\",\"size\":" + std::to_string(wantedSize) + "}";
            if (foundAfter[k] >= 0 || listed.find(named) == std::string::npos) continue;
            foundAfter[k] = seconds;
            ++found;
        }
    }
    std::vector<double> times;
    for (double seconds : foundAfter)
        if (seconds >= 0) times.push_back(seconds);
    std::sort(times.begin(), times.end());
    std::printf("  %s, found by zarvo within %lld s: %zu of %zu", what.c_str(),
                static_cast<long long>(foundWithin.count()), found, files.size());
    if (!times.empty()) std::printf(" (median after %.0f s, last after %.0f s)", times[times.size() / 2], times.back());
    std::printf("   (load %s)\n", loadAverage().c_str());
}

// Drops one file into each of 20 folders without a watch, spread over the tree, and waits for
// them; then writes them again in place, and copies 20 more in as `cp -a` does, the folder's time
// set back to what it was.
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
    waitUntilFound("new files", stem, tree, files, scratch);

    constexpr long written = 714;
    for (const fs::path& file : files) {
        std::ofstream inPlace(file, std::ios::binary | std::ios::in | std::ios::out);
        inPlace << std::string(written, 'm');
    }
    waitUntilFound("the same written again in place", stem, tree, files, scratch, written);

    const std::string copiedStem = stem + "copied";
    std::vector<fs::path> copies;
    for (int k = 0; k < droppedFiles; ++k) {
        const fs::path folder = unwatched[(static_cast<size_t>(k) * 2 + 1) * unwatched.size() / (2 * droppedFiles)];
        std::error_code ignored;
        const auto before = fs::last_write_time(folder, ignored);
        copies.push_back(folder / (copiedStem + "_" + std::to_string(k)));
        zarvo::test::writeFile(copies.back(), "");
        fs::last_write_time(folder, before, ignored);
    }
    waitUntilFound("files copied in with their folder's time set back", copiedStem, tree, copies, scratch);
    for (const fs::path& file : files) ::unlink(file.c_str());
    for (const fs::path& file : copies) ::unlink(file.c_str());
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

// The watch limit that the application reads, in a mount namespace of the bench's own.
bool limitWatches(long watches) {
    char limit[] = "/tmp/zarvo-watch-limit-XXXXXX";
    const int fd = ::mkstemp(limit);
    if (fd < 0) return false;
    ::fchmod(fd, 0644);  // read by the application, which runs as the tree's owner
    const std::string text = std::to_string(2 * watches) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    const bool mounted = written && ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount(limit, "/proc/sys/fs/inotify/max_user_watches", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(limit);  // the bind mount keeps it
    return mounted;
}

bool becomeOwnerOf(const std::string& tree) {
    struct stat status {};
    if (::stat(tree.c_str(), &status) != 0) return false;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(status.st_gid, status.st_gid, status.st_gid) == 0 &&
           ::setresuid(status.st_uid, status.st_uid, status.st_uid) == 0;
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
    const long folders = static_cast<long>(foldersOf(tree).size());
    const long watches = argc == 3 ? std::atol(argv[2]) : folders - folders / 10;
    int rest = 180;
    if (const char* value = std::getenv("ZARVO_REST_SECONDS")) rest = std::max(1, std::atoi(value));

    if (!limitWatches(watches) || !becomeOwnerOf(tree)) {
        std::perror("a watch limit of the bench's own");
        return 1;
    }
    test::TempHome home;
    std::printf("tree %s, %ld folders, %ld watches for the application\n", tree.c_str(), folders, watches);
    for (const char* start : {"first start (walk)", "restart (saved index)"}) {
        const fs::path log = home.dir() / "application.log";
        Application app(tree, log);
        if (!app.serving()) {
            std::fprintf(stderr, "the application did not come up:\n%s", test::readWhole(log).c_str());
            return 1;
        }
        settle(log);
        std::printf(" %s\n  the application: %s\n  %s\n", start,
                    logLine(log, " entries walked ", " entries loaded ", "(no word of a walk)").c_str(),
                    logLine(log, "watching ", "no more file watches", "(no word of a watch budget)").c_str());
        dropAndFind(app.pid(), tree, home.dir().path(), std::to_string(::getpid()) + (start[0] == 'f' ? "a" : "b"));
        measureRest(app.pid(), rest);
    }
    return 0;
}
