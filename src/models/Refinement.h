#pragma once
// Refining a rules plan with a language model: other words for each of the user's words, and the
// range of days a time phrase means, asked side by side and merged into a copy of the plan. Nothing
// here fails: when no model is consulted or nothing useful arrives in time, the caller keeps the
// rules plan. Blocking; any thread but a window's own.

#include <optional>
#include <string>

#include "describe/SearchPlan.h"
#include "index/IndexReader.h"
#include "models/AIPrompt.h"
#include "models/TimeLimit.h"

namespace zarvo {

namespace AISearch {

// The description's rules plan, refined when a model answers; under TOVRICK_AI_PLAN that plan
// instead. Throws AISearchError::badReply only when TOVRICK_AI_PLAN cannot be read.
SearchPlan plan(const std::string& description, IndexReader reader, const ModelLimits& limits = {});

// The rules plan with the model's alternatives and period merged in; nothing means keep the rules
// plan. Never throws.
std::optional<SearchPlan> refine(const SearchPlan& rules, const std::string& description,
                                 const ModelLimits& limits = {});

// Whether refine would consult a model (or a test switch) for the plan.
bool willRefine(const SearchPlan& plan);

// Whether best guesses may be judged by a model: AI search on and the chosen model available.
bool canCheck();

// Starts loading the chosen model file in the background when AI search will need it.
void warmUp();

// Adds the alternatives to the plan's name groups: never to a proper name or a first name, never a
// stop or kind word, a word of another group or a piece under 3 characters, at most 10 words a group.
void mergeAlternatives(SearchPlan& plan, const Alternatives& alternatives);

}  // namespace AISearch
}  // namespace zarvo
