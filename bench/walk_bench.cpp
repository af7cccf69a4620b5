// The full walk beside the tools a user would otherwise run: our walk of /usr and of a generated
// tree of 1,000,000 entries, timed in the same run as `find <root> -xdev` and `fdfind -uu`, each
// with a warm cache, best of several runs. Prints entries per second and the ratio of times.
// ZARVO_WALK_BENCH_ENTRIES changes the size of the generated tree.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "index/FileIndex.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zarvo::FileIndex;

double bestSeconds(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        const std::string candidate = list.substr(start, colon - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = colon + 1;
    }
    return {};
}

// Runs the tool with its output thrown away, as a user piping it into a pager would not.
void runTool(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// A tree shaped like a home folder: folders of 10 to 40 entries, four levels deep, names of mixed
// length with some non-ASCII ones.
size_t generateTree(const fs::path& root, size_t total) {
    static const char* words[] = {"report", "invoice", "photo", "Résumé",  "notes", "draft",
                                  "budget", "projekt", "café",  "summary", "build", "data"};
    static const char* extensions[] = {".pdf", ".txt", ".jpg", ".docx", ".cpp", ".md", ""};
    size_t made = 0;
    std::vector<fs::path> folders = {root};
    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    for (size_t f = 0; f < folders.size() && made < total; ++f) {
        const size_t children = 10 + next() % 31;
        for (size_t c = 0; c < children && made < total; ++c) {
            std::string name = std::string(words[next() % 12]) + " " + std::to_string(made);
            if (next() % 5 == 0 && folders.size() < total / 20) {
                fs::create_directory(folders[f] / name);
                folders.push_back(folders[f] / name);
            } else {
                const int fd = open((folders[f] / (name + extensions[next() % 7])).c_str(), O_CREAT | O_WRONLY, 0644);
                if (fd >= 0) close(fd);
            }
            ++made;
        }
    }
    return made;
}

void compare(const std::string& label, const std::string& root) {
    size_t entries = 0;
    FileIndex::scan(root, {}, false);  // warm the cache
    const double ours = bestSeconds(3, [&] { entries = FileIndex::scan(root, {}, false).count(); });
    std::printf("%s: %zu entries\n", label.c_str(), entries);
    std::printf("  zarvo walk        %8.3f s  %12.0f entries/s\n", ours, static_cast<double>(entries) / ours);
    const std::string find = findProgram("find");
    if (!find.empty()) {
        const double t = bestSeconds(3, [&] { runTool({find, root, "-xdev"}); });
        std::printf("  find -xdev        %8.3f s  walk/find = %.2f\n", t, ours / t);
    }
    const std::string fd = findProgram("fdfind");
    if (!fd.empty()) {
        const double t = bestSeconds(3, [&] { runTool({fd, "-uu", "--one-file-system", ".", root}); });
        std::printf("  fdfind -uu        %8.3f s  walk/fdfind = %.2f\n", t, ours / t);
    }
}

}  // namespace

int main() {
    compare("/usr", "/usr");

    size_t wanted = 1'000'000;
    if (const char* value = std::getenv("ZARVO_WALK_BENCH_ENTRIES")) wanted = std::strtoull(value, nullptr, 10);
    char pattern[] = "/tmp/zarvo-walk-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    const auto start = std::chrono::steady_clock::now();
    const size_t made = generateTree(root, wanted);
    std::printf("generated %zu entries in %.1f s\n", made,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    compare("generated tree", root.string());
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
