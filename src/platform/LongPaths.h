#pragma once
// Paths of any length. The kernel refuses a path of PATH_MAX bytes or more in one call, though
// folders nest deeper than that: such a path is opened a stretch at a time, each stretch below the
// folder the one before opened. Links on the way are followed as the kernel follows them; the last
// component is never followed.

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace zarvo::LongPaths {

// open(2) of the folder at an absolute path, with O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC added to
// `flags`; -1 with errno set on failure.
int openFolder(const std::string& path, int flags = O_RDONLY);

// lstat(2) of an absolute path; 0, or -1 with errno set.
int statNoFollow(const std::string& path, struct stat& status);

}  // namespace zarvo::LongPaths
