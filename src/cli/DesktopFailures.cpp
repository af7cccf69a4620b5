/*
 * Joins the path as given and the problem that Workspace reports at the time of the call into one
 * message.
 */
#include "cli/DesktopFailures.h"

#include "platform/Workspace.h"

namespace zarvo::CLI {

std::string openFailure(std::string_view shown) {
    return "zarvo: couldn't open " + std::string(shown) + ": " + Workspace::openerProblem() + "\n";
}

std::string revealFailure(std::string_view shown) {
    return "zarvo: couldn't show " + std::string(shown) + " in the file manager: " + Workspace::revealProblem() + "\n";
}

}  // namespace zarvo::CLI
