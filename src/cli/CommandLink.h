#pragma once
// Putting the command-line tool on the search path: a symbolic link named "zarvo" to this
// executable, in the first suitable folder where commands are looked for.

#include <string>
#include <vector>

#include "platform/Expected.h"

namespace zarvo::CLI {

// What the installation looks at, so that tests can stand in their own folders.
struct InstallEnvironment {
    std::string target;  // the executable the link points to
    std::string home;
    std::vector<std::string> pathFolders;  // $PATH split at ":", empty parts dropped
    std::vector<std::string> candidates;  // folders to try, in order
    std::string shell;  // $SHELL, which names the startup file the advice points to
};

// The environment of this process: the target is /proc/self/exe.
InstallEnvironment currentInstallEnvironment();

// One line for the user: where the command was installed (and, when that folder is not on the
// search path, how to add it), or why it was not.
Expected<std::string> install(const InstallEnvironment& environment);
Expected<std::string> install();

}  // namespace zarvo::CLI
