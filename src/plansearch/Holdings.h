#pragma once
// Plans that ask for folders by what they hold: the plan runs as a search for the files, which turn
// into the folders holding them, with each folder's count of such files and its newest time kept
// for the results table to show on the folder's row.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "describe/SearchPlan.h"
#include "index/IndexReader.h"
#include "plansearch/Fresh.h"
#include "plansearch/PlanRun.h"
#include "platform/StopToken.h"

namespace zarvo {

namespace AISearch {

struct Holding {
    int count = 0;
    uint32_t newest = 0;  // seconds since 1970
};

class Holdings {
public:
    std::mutex lock;
    // By plan key, by folder id. At most 9 plans: a fuller map is emptied before the next is stored.
    std::map<std::string, std::map<int32_t, Holding>> byPlan;
};

// The one shared instance: written by runHolding, read by the window showing the plan.
Holdings& holdings();

// The same for plans that ask for the same files, whatever their labels, flags and orders.
std::string holdingKey(const SearchPlan& plan);

// Folder ids best first and the run's label, unless the run went stale (the holdings are left
// untouched then).
Fresh<PlanResult> runHolding(const SearchPlan& plan, IndexReader reader, const StopToken& cancelled);

// "1 PDF", "4 images", "2 audio", "5 files".
std::string holdingLabel(const SearchPlan& plan, int count);

}  // namespace AISearch
}  // namespace zarvo
