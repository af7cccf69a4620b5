#pragma once
// Whole-file replacement that never leaves a half-written file behind: the bytes go to a temporary
// file in the same folder, are flushed to the disk, and the temporary file is renamed over the old.
// Only a regular file, or nothing, is ever replaced: a folder, FIFO, device or socket at the path
// is left as it is, and so is what a symbolic link there leads to when that is not a regular file.
// A link itself is replaced only when the caller says so.

#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/Expected.h"

namespace zarvo::AtomicFile {

// A symbolic link at the path: `followed`, the file at the end of its chain is replaced and the link
// stays (a settings file kept by a dotfile manager); `leftAlone`, it counts as not a regular file;
// `replaced`, the link itself is replaced and what it leads to is left alone (a file that is the
// program's own, which nobody links anywhere).
enum class Links { followed, leftAlone, replaced };

// What a write would replace.
struct Target {
    // link: only with Links::replaced.
    enum class Kind { absent, regularFile, link, notRegular, unreachable };
    Kind kind = Kind::absent;
    // The end of the chain of links that the path starts, or the path itself.
    std::string path;
    // unreachable: the errno of the look (ELOOP for a chain without end); notRegular: EISDIR for a
    // folder, else 0.
    int error = 0;
};
Target targetOf(const std::string& path, Links links = Links::followed);

// Renames the finished file `temporary` onto the target found before it was written: over the
// regular file, or where nothing stood, never over what appeared there since.
Expected<void> putInPlace(const std::string& temporary, const Target& target);

// On failure the old file, if any, is untouched, and the reason is for the user: the system's
// message for the errno of the step that failed (kept as the failure's systemError, and left in
// errno), or "not a regular file" (systemError 0) for a target that is not one.
Expected<void> write(const std::string& path, std::string_view bytes, mode_t mode = 0600,
                     Links links = Links::followed);
// The same for content held in pieces, written one after the other.
Expected<void> write(const std::string& path, std::span<const std::string_view> pieces, mode_t mode = 0600,
                     Links links = Links::followed);

// Removes from `folder` the temporary files that write() left there when its process ended during
// a write: every one that no running write holds locked, however new.
void removeAbandoned(const std::string& folder);

}  // namespace zarvo::AtomicFile
