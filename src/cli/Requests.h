#pragma once
// A search asked of Zarvo by the command-line tool, and its answer.

#include <optional>
#include <string>
#include <vector>

namespace zarvo {
class AppModel;
}

namespace zarvo::CLI {

struct Request {
    std::string words;
    bool describe = false;
    bool ai = false;
};

struct Response {
    std::vector<std::string> paths;  // best first, no count limit, bytes as the file system spells them
    std::optional<std::string> hint;
    std::optional<std::string> error;  // set only when the search could not run
};

// Runs a request against the model's index; blocking, callable on any thread.
Response search(const Request& request, AppModel& model);

// How many results `search` would give, and its hint or error, found without ordering the results
// or building their paths: all that --count needs.
struct Tally {
    size_t results = 0;
    std::optional<std::string> hint;
    std::optional<std::string> error;
};
Tally count(const Request& request, AppModel& model);

// The running application's answer: the search once the index is ready, until then only the
// error "Zarvo is still building its index".
Response answer(const Request& request, AppModel& model);

}  // namespace zarvo::CLI
