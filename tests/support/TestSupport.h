#pragma once
// Small fixtures shared by every test folder: a temporary folder that is removed afterwards,
// environment variables set for one scope, a file writer, and a wait for a condition.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/DeveloperSwitches.h"

namespace zarvo::test {

// fork() once what the test has printed so far is written out: the child would write it again.
inline pid_t forkFlushed() {
    std::cout.flush();
    std::fflush(nullptr);
    return ::fork();
}

// The build folder of the running test program, which lies in its tests/ folder: read at run time,
// so that test sources compile the same wherever the tree is built.
inline std::filesystem::path binaryDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

class TempDir {
public:
    explicit TempDir(const std::filesystem::path& below = std::filesystem::temp_directory_path()) {
        std::string pattern = (below / "zarvo-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) std::abort();
        path_ = std::filesystem::path(buffer.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) one environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        if (value) setenv(name_.c_str(), value->c_str(), 1);
        else unsetenv(name_.c_str());
        switchesChanged();
    }
    ~ScopedEnv() {
        if (previous_) setenv(name_.c_str(), previous_->c_str(), 1);
        else unsetenv(name_.c_str());
        switchesChanged();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The program reads its developer switches once: a test that sets one has them read again.
    void switchesChanged() const {
        if (name_.starts_with("TOVRICK_")) DeveloperSwitches::reloadForTests();
    }

    std::string name_;
    std::optional<std::string> previous_;
};

// A temporary home: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME all point inside one temporary folder,
// so no test ever touches the real home folder.
class TempHome {
public:
    TempHome()
        : home_(),
          homeVar_("HOME", home_.str()),
          dataVar_("XDG_DATA_HOME", (home_ / ".local/share").string()),
          configVar_("XDG_CONFIG_HOME", (home_ / ".config").string()) {}
    const TempDir& dir() const { return home_; }
    std::string str() const { return home_.str(); }

private:
    TempDir home_;
    ScopedEnv homeVar_, dataVar_, configVar_;
};

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Folders nested `depth` deep below `top`, the one at level k named `name` + k padded with "x" to
// `nameLength` bytes, each holding "file<k>.txt": made a level at a time relative to the one above,
// so that the whole path may be far longer than PATH_MAX. Answers the folder names from the top.
inline std::vector<std::string> makeDeepFolders(const std::filesystem::path& top, int depth, size_t nameLength,
                                                const std::string& name = "level") {
    std::filesystem::create_directories(top);
    std::vector<std::string> names;
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int k = 1; k <= depth && fd >= 0; ++k) {
        std::string folder = name + std::to_string(k);
        folder.resize(std::max(nameLength, folder.size()), 'x');
        const int next = mkdirat(fd, folder.c_str(), 0755) == 0
                             ? openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        if (next >= 0) {
            const std::string file = "file" + std::to_string(k) + ".txt";
            const int made = openat(next, file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (made >= 0) close(made);
            names.push_back(folder);
        }
        close(fd);
        fd = next;
    }
    if (fd >= 0) close(fd);
    return names;
}

// Waits until `done` holds, up to `patience`.
template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits until the file's last change lies further back than a reader asks of a file it notes beside
// it; false when the file cannot be read or the wait gives up.
inline bool waitUntilSettled(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    return eventually([&] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec > status.st_ctim.tv_sec + 2;
    });
}

// The process's resident memory, in bytes; 0 when /proc cannot tell.
inline size_t residentBytes() {
    size_t pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%zu %zu", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace zarvo::test
