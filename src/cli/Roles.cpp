/*
 * Maps process arguments to one role by trying the roles in a fixed order, so the first match wins
 * when several options are given. A role is considered only if the caller lists it as available,
 * and the application is what remains when nothing matches. Options are found by exact text at
 * their first occurrence.
 */
#include "cli/Roles.h"

#include <algorithm>
#include <optional>

#include "cli/CommandLineTool.h"

namespace zarvo {

namespace {

// The index of the first argument equal to the option, counting argument 0.
std::optional<size_t> position(const std::vector<std::string>& args, const char* option) {
    const auto it = std::find(args.begin(), args.end(), option);
    if (it == args.end()) return std::nullopt;
    return static_cast<size_t>(it - args.begin());
}

// The option stands somewhere and at least `following` arguments come after it.
bool present(const std::vector<std::string>& args, const char* option, size_t following = 0) {
    const auto at = position(args, option);
    // Position plus count must stay below the size: "--ask" at 1 with 2 following needs 4
    // arguments, so with only 3 the test 1 + 2 < 3 fails.
    return at && *at + following < args.size();
}

}  // namespace

std::vector<std::string> argumentsAfter(const std::vector<std::string>& args, const char* option) {
    const auto at = position(args, option);
    if (!at) return {};
    // An option that comes last gives an empty range, the same result as an absent one.
    return {args.begin() + static_cast<std::ptrdiff_t>(*at + 1), args.end()};
}

RoleChoice chooseRole(const std::vector<std::string>& args, const std::set<Role>& available) {
    auto offers = [&](Role role) { return available.count(role) > 0; };

    // Counts only as the first argument, unlike the options below, which may stand anywhere.
    if (offers(Role::installCli) && args.size() >= 2 && args[1] == "--install-cli") return {Role::installCli, false};
    if (offers(Role::commandLine) && CLI::invoked(args)) return {Role::commandLine, false};
    if (offers(Role::query) && present(args, "--query", 1)) return {Role::query, false};

    // The three roles above never ask for the handler; those below do once an argument follows the
    // program's path.
    const bool exitHandler = args.size() >= 2;
    const struct {
        Role role;
        const char* option;
        size_t following;
    } modes[] = {
        {Role::ask, "--ask", 2},         {Role::guesses, "--guesses", 0},     {Role::sideBySide, "--sidebyside", 0},
        {Role::compare, "--compare", 1}, {Role::languages, "--languages", 0}, {Role::describe, "--describe", 1},
        {Role::memory, "--memory", 0},   {Role::bench, "--bench", 0},
    };
    for (const auto& mode : modes) {
        if (offers(mode.role) && present(args, mode.option, mode.following)) return {mode.role, exitHandler};
    }
    return {Role::application, exitHandler};
}

}  // namespace zarvo
