#pragma once
// The one road from a parsed query to ranked entry ids and a hint line, shared by every front end.
// Stateless and blocking (it waits for the text search and the content reader): callers run it off
// the main thread. It takes the model's lock itself, for each stretch that reads the index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "index/IndexReader.h"
#include "plansearch/Fresh.h"
#include "plansearch/SortDescriptor.h"
#include "platform/StopToken.h"

namespace zarvo {

class ContentAnswers;
class SearchQuery;

// Ids best first, and the hint line when there is one.
using SearchResult = std::pair<std::vector<int32_t>, std::optional<std::string>>;

namespace SearchPipeline {

// Whether the caller shows the ids in order or only counts them: unordered ids skip the ranking.
enum class Order { ranked, unordered };

// The name search: content candidates, names, order and close matches, unless it went stale. The
// names search stops once it has `enough` names, for callers that only need to know whether there
// are that many. Ranked, only the first `inOrder` ids are put in order, for callers that
// show no more; every other id follows them, in no particular order. Unordered, close matches too
// are in order only as far as `inOrder`. With `answers`, what the caller's earlier searches learnt of
// file contents is used again and added to.
Fresh<SearchResult> search(const SearchQuery& query, const std::optional<SortDescriptor>& sort, IndexReader reader,
                           const StopToken& cancelled, Order order = Order::ranked, size_t enough = SIZE_MAX,
                           size_t inOrder = SIZE_MAX, ContentAnswers* answers = nullptr);

// search()'s ranked answer without a sort, for callers that show at most `atMost` names: `names`
// holds its first atMost ids in order (and every other id after them when there are few enough for
// close matches to join, or the query reads file contents) and `total` how many ids the answer has,
// or with Total::moreThanShown, once there are more than atMost and than close matches join, any
// number that says so. Where it can, the scan keeps only those first ids instead of listing every
// id, and stops before it has seen every match when the total need not be told.
enum class Total { exact, moreThanShown };
struct Listing {
    SearchResult names;
    size_t total = 0;

    // An answer that holds every id.
    static Listing whole(SearchResult all) {
        const size_t total = all.first.size();
        return {std::move(all), total};
    }
};
Fresh<Listing> searchFirst(const SearchQuery& query, IndexReader reader, const StopToken& cancelled, size_t atMost,
                           Total total = Total::exact);

// search()'s unordered answer for callers that only count it: `total` is how many ids it has, and
// `names` holds them only where there are few enough for close matches to join.
Fresh<Listing> searchCount(const SearchQuery& query, IndexReader reader, const StopToken& cancelled);

}  // namespace SearchPipeline
}  // namespace zarvo
