#pragma once
// One application a support folder, for the whole life of its process: two would walk, watch and
// save the same index. The claim is an flock on a lock file named after the support folder in the
// user's runtime folder ($XDG_RUNTIME_DIR, else /tmp/zarvo-<uid>), so that it holds whatever state
// the support folder is in: missing, impossible to create, read-only. Where no runtime folder can
// be had, the support folder itself is locked. The claim lasts as long as the descriptor stays open.

#include <string>

#include "platform/UniqueFd.h"

namespace zarvo::InstanceLock {

enum class Outcome { held, heldElsewhere, failed };

struct Claim {
    Outcome outcome = Outcome::failed;
    UniqueFd lock;  // open while held
};

// Claims the support folder without waiting. Makes nothing there, unless the support folder itself
// is the lock (then made with mode 0700 when missing).
Claim claim(const std::string& supportFolder);

// Whether a process holds the claim on the support folder now, tested without taking it: for the
// command-line tool, to tell an application it cannot reach from none at all. False where the
// support folder itself is the lock.
bool isClaimed(const std::string& supportFolder);

}  // namespace zarvo::InstanceLock
