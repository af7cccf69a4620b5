#pragma once
// Libraries of the program's own that a role loads when it first needs them, so that what they
// pull in stays out of every role that never uses it. Each exports one function that returns its
// table of entry points. The program's helper programs lie in the same folder.

#include <string>

namespace zarvo::LoadedLibrary {

// The path of `file` in the program's library folder, found from the running executable.
std::string pathOf(const char* file);

// Loads `file` from the program's library folder, found from the running executable, and returns
// what its function `symbol` returns; nothing, with the loader's reason on stderr after
// "zarvo: <what>: ", when it cannot. Never unloaded, since its code may run on any thread until the
// process ends; callers keep the table.
const void* table(const char* file, const char* symbol, const char* what);

}  // namespace zarvo::LoadedLibrary
