#pragma once
// The list of results to pick from in a terminal: full screen, moved through with the keyboard;
// Return opens the selected path, "r" shows it in the file manager, "c" copies it.

#include <optional>
#include <string>
#include <vector>

namespace zarvo::Picker {

// Takes over the terminal on standard input and output until a key ends it, then ends the process
// with status 0, or 2 when the desktop could not open or show the path. rows: full paths, best first, at least one. The
// note is shown dim above them.
[[noreturn]] void run(const std::vector<std::string>& rows, const std::optional<std::string>& note);

}  // namespace zarvo::Picker
