#pragma once
// Model runners that an earlier run of Zarvo left behind when it ended without stopping them (a
// crash, SIGKILL). An orphan is handed to the nearest subreaper, often the user's service manager,
// not always to process 1, so a leftover is known by what it is: a process of this user running
// this runner executable with exactly the arguments we start it with, whose parent is not a running
// Zarvo. A runner started any other way is never signalled.

#include <string>

namespace zarvo::RunnerLeftovers {

// The name of the application's executable, by which a running Zarvo is known.
inline constexpr char applicationName[] = "Zarvo";

// Sends SIGTERM to every leftover of the runner at `runner`.
void stop(const std::string& runner);

}  // namespace zarvo::RunnerLeftovers
