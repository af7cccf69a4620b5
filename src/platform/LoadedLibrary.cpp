#include "platform/LoadedLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace zarvo::LoadedLibrary {

// Found from the running executable so that a build tree, a copy of it and an installed tree all
// load their own: the folder lies beside the executable in a build tree (build/Zarvo,
// build/lib/zarvo) and beside the folder that holds it in an installed one (bin/Zarvo, lib/zarvo),
// and so for the tests' executables in the build tree. A path of its own rather than the program's
// run path, which the sanitizers' dlopen does not see.
std::string pathOf(const char* file) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const std::filesystem::path beside = folder / ZARVO_LIBRARY_SUBDIR / file;
    const std::filesystem::path installed = folder.parent_path() / ZARVO_LIBRARY_SUBDIR / file;
    if (::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0) return installed.string();
    return beside.string();
}

const void* table(const char* file, const char* symbol, const char* what) {
    const std::string path = pathOf(file);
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
