#include "models/ModelQuestion.h"

#include <cstdlib>

namespace zarvo::AISearch {

void tellUnanswered(std::string_view step, const std::string& reason) {
    if (!std::getenv("TOVRICK_DEBUG")) return;
    std::fputs(("   [" + std::string(step) + "] no answer: " + reason + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace zarvo::AISearch
