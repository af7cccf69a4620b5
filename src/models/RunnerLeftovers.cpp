/*
 * Goes through the process ids and asks for SIGTERM on those that isLeftover accepts; a process
 * whose arguments or parent id cannot be read is left alone.
 */
#include "models/RunnerLeftovers.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "models/RunnerArguments.h"
#include "platform/Processes.h"

namespace zarvo::RunnerLeftovers {

namespace {

bool isRunningZarvo(pid_t pid) {
    if (pid == ::getpid()) return true;
    const auto executable = Processes::executableOf(pid);
    return executable && std::filesystem::path(*executable).filename() == applicationName;
}

bool isLeftover(pid_t pid, const std::string& runner) {
    if (Processes::ownerOf(pid) != ::getuid() || Processes::executableOf(pid) != runner) return false;
    const auto arguments = Processes::argumentsOf(pid);
    if (!arguments || !RunnerArguments::hasOurShape(*arguments)) return false;
    const auto parent = Processes::parentOf(pid);
    return parent && !isRunningZarvo(*parent);
}

}  // namespace

void stop(const std::string& runner) {
    std::error_code error;
    // Executables are matched by comparing path strings, so symbolic links are resolved first, and
    // a path that cannot be resolved ends the call.
    const std::filesystem::path resolved = std::filesystem::canonical(runner, error);
    if (error) return;
    for (const pid_t pid : Processes::allIds()) {
        // To kill, ids of 0 and below mean whole groups of processes.
        if (pid <= 1 || pid == ::getpid()) continue;
        Processes::signalIf(pid, SIGTERM, [&] { return isLeftover(pid, resolved.string()); });
    }
}

}  // namespace zarvo::RunnerLeftovers
