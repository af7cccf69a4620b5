/*
 * Finds the runner by trying the folder of the running program first and PATH second. The
 * program's place comes from /proc/self/exe, so the working directory does not matter, and a
 * failed read just leads on to PATH.
 */
#include "models/RunnerExecutable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ChildProcess.h"

namespace zarvo {

namespace {

constexpr char runnerFolder[] = "llama";
constexpr char runnerName[] = "llama-server";

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // Directories can pass the X_OK test too, hence the check for a regular file.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> runnerExecutable() {
    std::error_code error;
    const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::string beside = (own.parent_path() / runnerFolder / runnerName).string();
        if (isExecutableFile(beside)) return beside;
    }
    return ChildProcess::findOnPath(runnerName);
}

}  // namespace zarvo
