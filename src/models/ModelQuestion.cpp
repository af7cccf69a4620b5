/*
 * Prints to stdout why a model step went unanswered, flushed at once, and stays silent unless
 * debug is on.
 */
#include "models/ModelQuestion.h"
#include "platform/DeveloperSwitches.h"

#include <cstdlib>

namespace zarvo::AISearch {

void tellUnanswered(std::string_view step, const std::string& reason) {
    if (!DeveloperSwitches::current().debug) return;
    std::fputs(("   [" + std::string(step) + "] no answer: " + reason + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace zarvo::AISearch
