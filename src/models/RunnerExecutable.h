#pragma once
// Where the local model runner's executable is: "llama/llama-server" in the folder of our own
// executable, else "llama-server" on PATH. Looked for again at every call.

#include <optional>
#include <string>

namespace zarvo {

// The absolute path of a regular file the current user may execute; nothing when there is none.
std::optional<std::string> runnerExecutable();

}  // namespace zarvo
