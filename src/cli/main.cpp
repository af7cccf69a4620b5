#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandLineTool.h"
#include "cli/CommandLink.h"
#include "cli/IndexJob.h"
#include "cli/Roles.h"

int main(int argc, char** argv) {
    using namespace zarvo;
    const std::vector<std::string> args(argv, argv + argc);
    // The developer modes and the windowed application come later; until then the application role
    // builds or loads the index.
    const RoleChoice choice = chooseRole(args, {Role::installCli, Role::commandLine, Role::application});
    switch (choice.role) {
    case Role::installCli: {
        const CLI::InstallResult result = CLI::install();
        std::printf("%s\n", result.message.c_str());
        return result.ok ? 0 : 1;
    }
    case Role::commandLine:
        return CLI::runTool(args);
    default:
        return runIndexJob();
    }
}
