#pragma once

namespace zarvo {

// The application without windows: boots from the saved index.bin or walks "/" ($TOVRICK_INDEX_ROOT
// when set) and every local volume (lean unless "indexSystem" is set), keeps the index current, answers the command-line tool
// on the command socket, and prints the entry count and the time each step took. Runs until SIGTERM
// or SIGINT, then saves and returns the exit status.
int runApplication();

}  // namespace zarvo
