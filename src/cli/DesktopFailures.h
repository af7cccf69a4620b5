#pragma once
// What the tool says on standard error when the desktop could not do what the user asked with a
// result: open it, or show it in the file manager.

#include <string>
#include <string_view>

namespace zarvo::CLI {

// `shown` is the path as it may reach the terminal (terminalSafe where it is one).
std::string openFailure(std::string_view shown);
std::string revealFailure(std::string_view shown);

}  // namespace zarvo::CLI
