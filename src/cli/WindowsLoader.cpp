/*
 * Fetches the windows' entry table from a library loaded at run time, and judges from the
 * environment whether a display exists.
 */
#include "cli/WindowsLoader.h"

#include <cstdlib>
#include <initializer_list>

#include "platform/LoadedLibrary.h"

namespace zarvo {

const Windows::Entry* loadWindows() {
    // The first outcome is kept, even a null one.
    static const auto* const entry = static_cast<const Windows::Entry*>(
        LoadedLibrary::table(Windows::libraryName, Windows::entrySymbol, "the windows cannot be shown"));
    return entry;
}

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace zarvo
