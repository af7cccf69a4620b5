#pragma once

namespace zarvo {

// The application's index at start-up, without windows: boots from the saved index.bin or walks
// "/" ($TOVRICK_INDEX_ROOT when set) and every local volume (lean unless "indexSystem" is set),
// saves it in the support folder, and prints the entry count and the time each step took. Returns
// the exit status: 1 when the index could not be saved, which it says on stderr.
int runIndexJob();

}  // namespace zarvo
