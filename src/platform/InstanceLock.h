#pragma once
// One application a support folder, for the whole life of its process: two would walk, watch and
// save the same index. The claim is an open-file-description lock on "instance.lock" in the support
// folder itself (made with mode 0700 when missing), which every start on that folder shares whatever
// its environment says. Beside it, a lock file named after the support folder in the user's own
// /tmp/zarvo-<uid> stands in for a support folder that one start cannot make or write (a read-only
// disk, a file in its way): every start takes both where it can, and a place another user has taken
// (their folder, a link, a file at /tmp/zarvo-<uid>) is passed over, never waited for. The claim
// lasts as long as its descriptors stay open.

#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace zarvo::InstanceLock {

enum class Outcome { held, heldElsewhere, failed };

struct Claim {
    Outcome outcome = Outcome::failed;
    std::vector<UniqueFd> locks;  // open while held
};

// Claims the support folder without waiting: held when every place that could be had is ours,
// heldElsewhere when another process holds one of them, failed when there is no place at all.
Claim claim(const std::string& supportFolder);

// Whether a process holds the claim on the support folder now, tested without taking it: for the
// command-line tool, to tell an application it cannot reach from none at all.
bool isClaimed(const std::string& supportFolder);

}  // namespace zarvo::InstanceLock
