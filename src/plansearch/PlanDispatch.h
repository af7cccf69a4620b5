#pragma once
// The entries of plan search: a whole plan to its folders-holding or plain run and the time
// fallback, and typed text to the name search, read also as a description when few names match.
// Both block and run on the caller's thread; neither keeps anything between calls.

#include <optional>
#include <string_view>

#include "describe/SearchPlan.h"
#include "index/IndexReader.h"
#include "plansearch/Fresh.h"
#include "plansearch/PlanRun.h"
#include "plansearch/SearchPipeline.h"
#include "platform/StopToken.h"

namespace zarvo {

namespace AISearch {

Fresh<PlanResult> run(const SearchPlan& plan, IndexReader reader, const StopToken& cancelled);

}  // namespace AISearch

namespace SearchPipeline {

// text: as typed; query: read from it. With no sort and fewer than 10 names found, a text of two or
// more plain words (or one in a script written without spaces) is read by the fixed rules too, and
// the plan's further results follow, the hint saying so.
Fresh<SearchResult> standardSearch(std::string_view text, const SearchQuery& query,
                                   const std::optional<SortDescriptor>& sort, IndexReader reader,
                                   const StopToken& cancelled);
// The same, going on from `names`: what `search` found for the query, ranked, with the same sort.
Fresh<SearchResult> standardSearch(std::string_view text, const SearchQuery& query,
                                   const std::optional<SortDescriptor>& sort, SearchResult names, IndexReader reader,
                                   const StopToken& cancelled);

// Whether standardSearch may read the text as a description when few names match, so that a caller
// that only counts can skip the ranked search when it cannot.
bool mayReadAsDescription(std::string_view text, const SearchQuery& query);

}  // namespace SearchPipeline
}  // namespace zarvo
