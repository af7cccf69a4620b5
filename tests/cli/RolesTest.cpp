/*
 * Pins down how chooseRole turns the argument list and the set of built roles into one role and an
 * exit handler flag. The first test runs a table with the full set, where precedence among the
 * roles decides, not the order of the options. The second passes a smaller set and shows the
 * choice moving on to a later role.
 */
#include "cli/Roles.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// A set ignores the order written here, so this list does not express precedence. A role left out
// would be skipped by chooseRole.
const std::set<Role> everyRole = {Role::installCli, Role::commandLine, Role::query,   Role::ask,
                                  Role::guesses,    Role::sideBySide,  Role::compare, Role::languages,
                                  Role::describe,   Role::memory,      Role::bench,   Role::application};

struct Case {
    std::vector<std::string> args;
    Role role;
    // True in the rows that have something after argument 0 and end in a role other than
    // installCli, commandLine or query.
    bool exitHandler;
};

TEST(RoleDispatch, FirstTestThatHoldsDecides) {
    // An option lacking its values does not hold: --ask needs two, so "--guesses --ask only-one"
    // falls to guesses, and --bench wins over a trailing --query. --install-cli and --cli count
    // only as argument 1, and the tool's file name must be exactly zarvo.
    const Case cases[] = {
        {{"/opt/Zarvo"}, Role::application, false},
        {{"/opt/Zarvo", "--install-cli"}, Role::installCli, false},
        {{"/opt/Zarvo", "x", "--install-cli"}, Role::application, true},
        {{"/opt/Zarvo", "--describe", "a", "--install-cli"}, Role::describe, true},
        {{"/usr/local/bin/zarvo", "--bench"}, Role::commandLine, false},
        {{"zarvo"}, Role::commandLine, false},
        {{"/opt/Zarvo", "--cli", "--query", "x"}, Role::commandLine, false},
        {{"/opt/zarvo-tool"}, Role::application, false},
        {{"/opt/Zarvo", "--query", "a", "--bench"}, Role::query, false},
        {{"/opt/Zarvo", "--bench", "--query"}, Role::bench, true},
        {{"/opt/Zarvo", "--guesses", "--ask", "only-one"}, Role::guesses, true},
        {{"/opt/Zarvo", "--ask", "instructions", "prompt"}, Role::ask, true},
        {{"/opt/Zarvo", "--sidebyside", "--guesses"}, Role::guesses, true},
        {{"/opt/Zarvo", "--describe"}, Role::application, true},
        {{"/opt/Zarvo", "--describe", "x", "--compare", "y"}, Role::compare, true},
        {{"/opt/Zarvo", "--memory", "--languages"}, Role::languages, true},
        {{"--bench"}, Role::bench, false},  // argument 0 counts too
        {{"/opt/Zarvo", "unrelated"}, Role::application, true},
        {{"/usr/local/bin/zarvo", "--install-cli"}, Role::installCli, false},  // install comes before the tool
        {{"--install-cli"}, Role::application, false},
        {{"/opt/Zarvo", "--CLI"}, Role::application, true},  // no case folding
        {{"/opt/Zarvo", "--query=x"}, Role::application, true},  // no option joined to its value
        {{"/opt/Zarvo", "x", "--cli"}, Role::application, true},
        {{"/opt/Zarvo", "--ask", "a", "b", "--query"}, Role::ask, true},
        {{"/opt/Zarvo", "--compare", "--ask", "a"}, Role::compare, true},
    };
    for (const auto& c : cases) {
        const RoleChoice choice = chooseRole(c.args, everyRole);
        EXPECT_EQ(choice.role, c.role) << ::testing::PrintToString(c.args);
        EXPECT_EQ(choice.registersExitHandler, c.exitHandler) << ::testing::PrintToString(c.args);
    }
}

TEST(RoleDispatch, RolesNotBuiltAreSkipped) {
    const std::set<Role> built = {Role::installCli, Role::commandLine, Role::bench, Role::application};
    // With the full set these arguments give query, as in the table above; without it the search
    // goes on to --bench.
    EXPECT_EQ(chooseRole({"/opt/Zarvo", "--query", "a", "--bench"}, built).role, Role::bench);
    EXPECT_EQ(chooseRole({"/opt/Zarvo", "--describe", "a"}, built).role, Role::application);
}

}  // namespace
}  // namespace zarvo
