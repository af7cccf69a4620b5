#pragma once
// The model's verdicts on best-guess candidates: each one put to it as a yes-or-no question, in
// pool order, and then the final pick of the likeliest among several that it said yes to. Blocking,
// on the best-guess thread; never a window's own. TOVRICK_DEBUG prints each verdict and reply.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/TimeLimit.h"
#include "plansearch/SearchPipeline.h"
#include "platform/StopToken.h"

namespace zarvo::AISearch {

// The ids of the pool answered yes, in pool order. One question at a time; the stop token is asked
// before each and never after the call returned. A failed question counts as no. When the judging limit
// runs out the yes answers so far are kept.
std::vector<int32_t> judgeEach(const std::string& description, const std::vector<int32_t>& pool,
                               const std::vector<std::string>& lines, const std::string& hintText,
                               const StopToken& cancelled, const ModelLimits& limits = {});

// The position in the lines of the file the model chose among them; nothing when it gives no usable
// number in time.
std::optional<size_t> finalPick(const std::string& description, const std::vector<std::string>& lines,
                                const std::vector<std::string>& hints, const ModelLimits& limits = {});

}  // namespace zarvo::AISearch
