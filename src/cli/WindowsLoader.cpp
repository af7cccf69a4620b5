#include "cli/WindowsLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zarvo {

const Windows::Entry* loadWindows() {
    // Never unloaded: Qt's threads and exit handlers may run until the process ends.
    static const Windows::Entry* const loaded = [] {
        const std::string path = std::string(ZARVO_LIBRARY_DIR) + "/" + Windows::libraryName;
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "Zarvo: the windows cannot be shown: %s\n", ::dlerror());
            return static_cast<const Windows::Entry*>(nullptr);
        }
        using EntryPoint = const Windows::Entry* (*)();
        const auto entry = reinterpret_cast<EntryPoint>(::dlsym(library, Windows::entrySymbol));
        if (!entry) std::fprintf(stderr, "Zarvo: the windows cannot be shown: %s\n", ::dlerror());
        return entry ? entry() : nullptr;
    }();
    return loaded;
}

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace zarvo
