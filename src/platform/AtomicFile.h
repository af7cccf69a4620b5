#pragma once
// Whole-file replacement that never leaves a half-written file behind: the bytes go to a temporary
// file in the same folder, are flushed to the disk, and the temporary file is renamed over the old.

#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zarvo::AtomicFile {

// Answers whether the new content is in place. On failure the old file is untouched and errno
// tells why.
bool write(const std::string& path, std::string_view bytes, mode_t mode = 0600);
// The same for content held in pieces, written one after the other.
bool write(const std::string& path, std::span<const std::string_view> pieces, mode_t mode = 0600);

// Removes from `folder` the temporary files that write() left there when its process ended during
// a write: every one that no running write holds locked, however new.
void removeAbandoned(const std::string& folder);

}  // namespace zarvo::AtomicFile
