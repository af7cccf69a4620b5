#include "app/RecentChanges.h"

#include <iterator>

namespace zarvo {

void RecentChanges::append(std::vector<Change> changes) {
    constexpr size_t kept = 1000;
    auto trim = [](std::vector<Change>& list) {
        if (list.size() > kept) list.erase(list.begin(), list.end() - kept);
    };
    for (const Change& change : changes)
        if (!change.noisy) user_.push_back(change);
    all_.insert(all_.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
    trim(all_);
    trim(user_);
}

}  // namespace zarvo
