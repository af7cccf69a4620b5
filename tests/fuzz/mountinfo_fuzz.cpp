// The mount table parser on arbitrary text: it never crashes, and every mount point it gives is an
// absolute path.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Mounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto table = zarvo::Mounts::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& mount : table)
        if (mount.path.empty() || mount.path[0] != '/') std::abort();
    zarvo::Mounts::unwalked(table);
    return 0;
}
