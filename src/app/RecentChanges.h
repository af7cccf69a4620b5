#pragma once
// The lists of recent changes that the changes window shows: all of them, and those the user made,
// without the noisy folders' (caches, build output). Main thread only.

#include <vector>

#include "index/Change.h"

namespace zarvo {

class RecentChanges {
public:
    // Adds `changes` (oldest first), keeping the latest 1,000 of each list.
    void append(std::vector<Change> changes);
    const std::vector<Change>& all() const { return all_; }  // oldest first
    const std::vector<Change>& user() const { return user_; }  // the same without noisy entries

private:
    std::vector<Change> all_;
    std::vector<Change> user_;
};

}  // namespace zarvo
