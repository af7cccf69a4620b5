#pragma once

#include <cstdint>
#include <string>

namespace zarvo {

// The number in decimal digits grouped as the user's locale (ICU's default) groups them; plain
// digits when the formatter gives nothing. Never fails.
std::string formatCount(int64_t value);

}  // namespace zarvo
