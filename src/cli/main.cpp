#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Application.h"
#include "cli/Benchmarks.h"
#include "cli/CommandLineTool.h"
#include "cli/CommandLink.h"
#include "cli/Evaluation.h"
#include "cli/Probes.h"
#include "cli/Roles.h"
#include "models/LlamaModel.h"
#include "platform/DeveloperSwitches.h"

int main(int argc, char** argv) {
    using namespace zarvo;
    // The developer switches are read here, once, before any role runs.
    DeveloperSwitches::current();
    const std::vector<std::string> args(argv, argv + argc);
    const RoleChoice choice = chooseRole(
        args, {Role::installCli, Role::commandLine, Role::query, Role::ask, Role::guesses, Role::sideBySide,
               Role::compare, Role::languages, Role::describe, Role::memory, Role::bench, Role::application});
    // A runner ignoring its stop request is killed before the process is gone, or it would outlive it.
    if (choice.registersExitHandler) std::atexit([] { LlamaModel::shared().stopBeforeExit(); });
    switch (choice.role) {
        case Role::installCli: {
            const auto installed = CLI::install();
            std::printf("%s\n", (installed ? *installed : installed.error()).c_str());
            return installed ? 0 : 1;
        }
        case Role::commandLine: return CLI::runTool(args);
        case Role::query: return Probes::queries(argumentsAfter(args, "--query"));
        case Role::ask: {
            const auto inputs = argumentsAfter(args, "--ask");
            return Probes::ask(inputs[0], inputs[1]);
        }
        case Role::guesses: return Evaluation::guesses();
        case Role::sideBySide: return Evaluation::sideBySide(args);
        case Role::compare: return Probes::compare(argumentsAfter(args, "--compare"));
        case Role::languages: return Probes::languages();
        case Role::describe: return Probes::describe(argumentsAfter(args, "--describe"));
        case Role::memory: return Benchmarks::memoryReport();
        case Role::bench: Benchmarks::runBench(); return 0;
        case Role::application: break;
    }
    const int status = runApplication();
    // Model steps may still run on threads nobody joins (quitting never waits for a model); the
    // tables and libraries they read must not be torn down under them, so the process ends here.
    std::fflush(nullptr);
    std::_Exit(status);
}
