#pragma once
// Whole-file replacement that never leaves a half-written file behind: the bytes go to a temporary
// file in the same folder, are flushed to the disk, and the temporary file is renamed over the old.

#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zarvo::AtomicFile {

// Answers whether the new content is in place. On failure the old file is untouched.
bool write(const std::string& path, std::string_view bytes, mode_t mode = 0600);
// The same for content held in pieces, written one after the other.
bool write(const std::string& path, std::span<const std::string_view> pieces, mode_t mode = 0600);

}  // namespace zarvo::AtomicFile
