#include <cstdio>
#include <string>
#include <vector>

#include "cli/Application.h"
#include "cli/CommandLineTool.h"
#include "cli/CommandLink.h"
#include "cli/Roles.h"

int main(int argc, char** argv) {
    using namespace zarvo;
    const std::vector<std::string> args(argv, argv + argc);
    // The developer modes and the windows come later; until then the application serves the engine
    // alone.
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
        return runApplication();
    }
}
