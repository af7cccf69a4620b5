#pragma once

namespace zarvo {

// The application: boots from the saved index.bin or walks "/" ($TOVRICK_INDEX_ROOT
// when set) and every local volume (lean unless "indexSystem" is set), keeps the index current, answers the
// command-line tool on the command socket, and prints the entry count and the time each step took. With a display it
// shows the windows, else it serves the engine alone. Runs until SIGTERM, SIGINT or the Quit
// command, then saves and returns the exit status. A second launch asks the first to show its
// window and returns 0.
int runApplication();

}  // namespace zarvo
