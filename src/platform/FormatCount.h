#pragma once

#include <cstdint>
#include <string>

namespace zarvo {

// The number in decimal digits grouped as the user's locale (ICU's default) groups them; plain
// digits when the formatter gives nothing. Never fails.
std::string formatCount(int64_t value);

// A file's size in decimal units as the user's locale writes them: bytes below 1,000 ("512 bytes"),
// whole kilobytes, megabytes with one decimal, gigabytes and terabytes with two ("1.5 MB").
std::string formatFileSize(int64_t bytes);

}  // namespace zarvo
