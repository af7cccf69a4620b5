#pragma once
// One application a support folder, for the whole life of its process: two would walk, watch and
// save the same index. The claim is an flock on the folder itself, which holds where no lock file
// could be made (a read-only folder), and lasts as long as the descriptor stays open.

#include <string>

#include "platform/UniqueFd.h"

namespace zarvo::InstanceLock {

enum class Outcome { held, heldElsewhere, failed };

struct Claim {
    Outcome outcome = Outcome::failed;
    UniqueFd folder;  // open while held
};

// Makes the folder (mode 0700) when it is missing, then claims it without waiting.
Claim claim(const std::string& folder);

}  // namespace zarvo::InstanceLock
