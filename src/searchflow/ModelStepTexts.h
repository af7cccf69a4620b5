#pragma once
// What both windows say while the model works on a description.

namespace zarvo::ModelStepTexts {

inline constexpr char checking[] = "Checking the top files\u2026";

// While the model refines a description: a model file whose runner is not ready yet is still
// loading, and says so.
const char* refining();

}  // namespace zarvo::ModelStepTexts
