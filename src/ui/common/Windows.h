#pragma once
// The windows live in a library of their own, libzarvo_windows.so (platform/LoadedLibrary.h),
// which only the application role loads, and only with a display: the command-line tool and the
// developer modes never load Qt.
// This header is free of Qt: the loader and the library both read it.

#include <string>

#include "platform/Expected.h"

namespace zarvo::Windows {

// What adding the zarvo command to the terminal's search path answered: a line for the user, or
// why it failed.
using CommandInstall = Expected<std::string>;

// What the application hands the windows from the parts of the program above them.
struct Launch {
    // Adds the zarvo command to the terminal's search path; none leaves onboarding's offer out.
    CommandInstall (*installCommand)() = nullptr;
};

// What the library hands over, through its one exported function.
struct Entry {
    // Creates the application object and its windows, starts the index when the launch order
    // says so, runs the event loop on the calling (main) thread and returns its status once the
    // loop has ended. The main queue runs on that loop meanwhile.
    int (*run)(const Launch& launch);
    // Ends the event loop; from the main thread.
    void (*quit)();
    // For a second launch, instead of run: asks the running application to show its main
    // window; answers whether it did.
    bool (*activateRunning)();
};

inline constexpr const char* libraryName = "libzarvo_windows.so";
inline constexpr const char* entrySymbol = "zarvoWindows";

}  // namespace zarvo::Windows
