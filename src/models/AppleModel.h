#pragma once
// The system's on-device model, through the platform's OnDeviceModel backend (on Linux one that the
// system lacks). Nothing is kept between calls, not even whether the model is available.

#include <optional>
#include <string>
#include <vector>

#include "models/LanguageModel.h"

namespace zarvo::AppleModel {

// Nothing when the model can answer now, else the sentence that says why not.
std::optional<std::string> unavailableReason();

// Both throw AISearchError::unavailable with that sentence when the model cannot answer; the
// backend's own errors pass through. alternatives throws AISearchError::badReply for an answer
// without a readable JSON object.
std::string ask(const std::string& instructions, const std::string& prompt, const Cancellation& cancellation);
Alternatives alternatives(const std::vector<std::string>& words, const std::string& description,
                          const Cancellation& cancellation);

}  // namespace zarvo::AppleModel
