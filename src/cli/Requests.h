#pragma once
// A search asked of Zarvo by the command-line tool, and its answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/StopToken.h"

namespace zarvo {
class AppModel;
}

namespace zarvo::CLI {

// How long the tool waits for the application's answer, and so the time a request may take: one
// that asks the model may wait for its plan.
inline constexpr std::chrono::seconds answerLimit{20};
inline constexpr std::chrono::seconds modelAnswerLimit{90};

struct Request {
    std::string words;
    bool describe = false;
    bool ai = false;
    // What the asker needs of the answer, so that nothing is built for nothing: only how many
    // results there are (no order, no paths), or only the first `limit` ranked paths (0: all).
    bool countOnly = false;
    size_t limit = 0;
    // The index's facts of each path as well (--json prints them): a path longer than the system
    // takes cannot be looked up on the disk, and the index has them anyway.
    bool withFacts = false;
    // How many results there are, exactly, besides the paths: without it, a ranked listing's total
    // may tell only whether there are more than its paths.
    bool exactTotal = true;
};

// What the index holds of an entry besides its path.
struct EntryFacts {
    bool folder = false;
    int64_t size = 0;  // 0 for folders
    uint32_t modified = 0;  // seconds since 1970
    bool operator==(const EntryFacts&) const = default;
};

struct Response {
    std::vector<std::string> paths;  // best first, bytes as the file system spells them; the first `limit`
    std::optional<std::string> hint;
    std::optional<std::string> error;  // set only when the search could not run
    size_t total = 0;  // how many results the search found (see exactTotal); never fewer than paths
    std::vector<EntryFacts> facts = {};  // one for each path when the request asked for them, else none
    // What the running application says of the index it answered from: a rebuild under way, live
    // updates short of watches.
    std::optional<std::string> indexNote = {};
    // Why a search by description had no model, that the rules alone read it, and how to add one:
    // said by the process that ran the search, as only its own surroundings can tell.
    std::optional<std::string> modelNote = {};
};

// Runs a request against the model's index; blocking, callable on any thread. A search that is no
// longer wanted stops and answers the error "search given up".
Response search(const Request& request, AppModel& model, const StopToken& cancelled = {});

// The running application's answer: the search once the index is ready, or during a rebuild
// beside a whole index, from that index. While a saved index is being read the request waits for
// it, within its time limit; during a first walk, the error "Zarvo is still building its index".
Response answer(const Request& request, AppModel& model, const StopToken& cancelled = {});

}  // namespace zarvo::CLI
