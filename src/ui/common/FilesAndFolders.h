#pragma once
// How the windows name what the index lists: one count, one wording.

#include <cstdint>
#include <string>

#include "platform/FormatCount.h"

namespace zarvo {

// "4,151 files and folders".
inline std::string filesAndFolders(int64_t count) { return formatCount(count) + " files and folders"; }

}  // namespace zarvo
