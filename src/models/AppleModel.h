#pragma once
// The system's on-device model, through the platform's OnDeviceModel backend (on Linux one that the
// system lacks). Nothing is kept between calls, not even whether the model is available.

#include <string>
#include <vector>

#include "models/LanguageModel.h"
#include "platform/Expected.h"

namespace zarvo::AppleModel {

// Succeeds when the model can answer now, else fails with the sentence that says why not.
Expected<void> availability();

// Both throw AISearchError::unavailable with that sentence when the model cannot answer; the
// backend's own errors pass through. alternatives throws AISearchError::badReply for an answer
// without a readable JSON object.
std::string ask(const std::string& instructions, const std::string& prompt, const Cancellation& cancellation);
Alternatives alternatives(const std::vector<std::string>& words, const std::string& description,
                          const Cancellation& cancellation);

}  // namespace zarvo::AppleModel
