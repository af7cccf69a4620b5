#pragma once
// Files whose text mentions the typed words, added to a name search that found few names: the text
// search gives the candidates, the index their names, kinds and dates, and the answer is a new
// result list with a hint line of its own. The windows ask through find(), which answers on the
// main queue a moment after their search; the command-line tool calls compute() at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "index/IndexReader.h"
#include "languages/WordTables.h"
#include "platform/Clock.h"
#include "platform/StopToken.h"
#include "platform/TaskQueue.h"
#include "platform/Timers.h"
#include "plansearch/SearchPipeline.h"

namespace zarvo {

class SearchQuery;

namespace ContentMatches {

struct Found {
    // Exact name matches, then the ranked mix of mentioning files and shown results, then the
    // shown results beyond the ranked part.
    std::vector<int32_t> results;
    size_t added = 0;  // mentioning files that are not exact name matches: extra.size()
    bool ahead = false;  // exact matches and mentioning files go before the rest
    size_t exact = 0;  // how many of the shown ids are exact name matches
    std::vector<int32_t> extra;  // the mentioning files that are not exact matches, newest first
    std::unordered_set<int32_t> exactIds;  // every entry whose name matches the query
    std::optional<std::string> period;  // the time period read from the typed words

    // The shown ids with the mentioning files folded in.
    std::vector<int32_t> merged(const std::vector<int32_t>& shown) const;
};

struct Words {
    std::vector<std::string> words;  // at most 6
    bool complete = false;  // every typed word is among them
};

// Words of time periods that are never searched for in a file's text.
const DescriptionParser::WordSet& periodWords();
// Extensions (lower case, no dot) of documents, and of code and data files.
const DescriptionParser::WordSet& documentExts();
const DescriptionParser::WordSet& codeExts();

// The typed words worth looking for in files' text; none for a content or folders-only query.
Words words(const SearchQuery& query);
// The word without a plural ending, so that its other forms start with it too.
std::string stem(std::string_view word);
// Paths of at most 1,000 files whose text has a word starting with the stem of every word. A
// stop request ends the text search early.
std::vector<std::string> spotlight(const std::vector<std::string>& words, IndexReader reader,
                                   const StopToken& cancelled);
// How many of the words start a word of the name (or, from 5 characters on, stand inside one).
int nameScore(std::string_view name, const std::vector<std::string>& words);
// 0 for a document, 2 for a code or data file or no extension, 1 otherwise.
int kindRank(std::string_view name);

// Blocking; takes the model's lock for each stretch that reads the index, never across the text
// search. Nothing when there is no word, more than 9 exact name matches, no mentioning file beyond
// them, or a stop was requested. `exactMatches`: the query's exact name matches, when the caller has
// just found them in the same index; else they are searched for.
std::optional<Found> compute(const SearchQuery& query, const std::vector<int32_t>& shown, IndexReader reader,
                             size_t limit, const StopToken& cancelled,
                             const std::vector<int32_t>* exactMatches = nullptr);

// The hint line of found matches; previous is the hint shown before them.
std::string hint(const Found& found, const std::vector<std::string>& words, const std::optional<std::string>& previous);

// How long after their search the windows' content matches start.
inline const Duration delay = seconds(0.35);

// Where find() waits and answers: the process's timers and main queue, or a test's.
struct Scheduling {
    TimerQueue& timers;
    TaskQueue& main;
    static Scheduling shared();
};

// For the windows, on the main thread: compute() runs on `queue` (the model's content queue)
// `delay` after the call, and `done` runs on the main queue with a Found, unless a stop
// was requested by then. The request lives as long as the returned timer: resetting or dropping it cancels a
// request that has not started yet.
[[nodiscard]] Timer find(SearchQuery query, std::vector<int32_t> shown, IndexReader reader, TaskQueue& queue,
                         size_t limit, StopToken cancelled, std::function<void(Found)> done,
                         Scheduling scheduling = Scheduling::shared());

}  // namespace ContentMatches
}  // namespace zarvo
