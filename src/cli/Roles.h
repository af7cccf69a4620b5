#pragma once
// Which of the program's roles a list of process arguments asks for.

#include <set>
#include <string>
#include <vector>

namespace zarvo {

enum class Role {
    installCli,
    commandLine,
    query,
    ask,
    guesses,
    sideBySide,
    compare,
    languages,
    describe,
    memory,
    bench,
    application,
};

struct RoleChoice {
    Role role = Role::application;
    // Whether the exit handler that stops the model runner is registered before the role runs.
    bool registersExitHandler = false;
};

// args[0] is the path the executable was started under. Roles missing from `available` are not
// built into this program: their options are passed over as if they were absent.
RoleChoice chooseRole(const std::vector<std::string>& args, const std::set<Role>& available);

// Every argument after the first one equal to the option: a mode's inputs, options or not.
std::vector<std::string> argumentsAfter(const std::vector<std::string>& args, const char* option);

}  // namespace zarvo
