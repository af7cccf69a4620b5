#include "platform/LoadedLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace zarvo::LoadedLibrary {

const void* table(const char* file, const char* symbol, const char* what) {
    // A folder of its own rather than the program's run path, which the sanitizers' dlopen does
    // not see.
    const std::string path = std::string(ZARVO_LIBRARY_DIR) + "/" + file;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "zarvo: %s: %s\n", what, ::dlerror());
        return nullptr;
    }
    using Entry = const void* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, symbol));
    if (!entry) {
        std::fprintf(stderr, "zarvo: %s: %s\n", what, ::dlerror());
        return nullptr;
    }
    return entry();
}

}  // namespace zarvo::LoadedLibrary
