#pragma once
// Best guesses: which of a description's top candidates the user most likely means, as the model
// judges them. A small pool of candidates is described to the model one line each, judged yes or no,
// ordered, and the likeliest picked. Blocking, on a background thread (the stop token may wait for
// the main thread); the model's lock is held only while the index is read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "describe/SearchPlan.h"
#include "index/IndexReader.h"
#include "models/TimeLimit.h"
#include "plansearch/SearchPipeline.h"
#include "platform/StopToken.h"

namespace zarvo {

namespace AISearch {

// Up to three ids best first, or nothing when no model is to be asked or none fits. ranked: the
// description's own results as shown; extras: candidates from elsewhere, which may repeat them.
std::optional<std::vector<int32_t>> pick(const std::string& description, const SearchPlan& plan,
                                         const std::vector<int32_t>& ranked, const std::vector<int32_t>& extras,
                                         IndexReader reader, const StopToken& cancelled,
                                         const ModelLimits& limits = {});

// pick over the plan's results, the extras being those the plain search pipeline does not find;
// empty when there are no best guesses.
std::vector<int32_t> bestGuesses(const std::string& description, const SearchPlan& plan,
                                 const std::vector<int32_t>& results, IndexReader reader, const StopToken& cancelled,
                                 const ModelLimits& limits = {});

// The pool put to the model: at most 4 extras outside the first 8 ranked ids, then those 8, one id
// a lower-cased name, shuffled by the description. Holds the model's lock itself.
std::vector<int32_t> candidatePool(const std::string& description, const std::vector<int32_t>& ranked,
                                   const std::vector<int32_t>& extras, IndexReader reader);

// One line of facts per id, in order: name, type, folder, date and the file's opening words.
// Holds the model's lock while it reads the index, not while it reads the files.
std::vector<std::string> candidateLines(const std::vector<int32_t>& ids, IndexReader reader);

// The yes ids ordered: files before folders unless the description asks for folders, then by their
// place among the ranked ids, ids outside them last in the tie order (search/TieOrder.h).
std::vector<int32_t> orderedGuesses(const std::string& description, const std::vector<int32_t>& yes,
                                    const std::vector<int32_t>& ranked, IndexReader reader);

}  // namespace AISearch
}  // namespace zarvo
