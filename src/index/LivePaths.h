#pragma once
// Path and entry helpers of the live updates. The index names its entries from its own root, which is "/"
// for the application and another folder when a test builds the index of a temporary tree; disk
// paths and index paths are the same in the first case.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "platform/StopToken.h"

namespace zarvo::LivePaths {

// The path is the folder or lies below it.
bool isInside(const std::string& path, const std::string& folder);

// The non-empty components of a path.
std::vector<std::string> components(const std::string& path);
// The folder that holds an absolute path ("/" for "/name"), and the path's last component.
std::string parentOf(const std::string& path);
std::string lastComponent(const std::string& path);

// The disk path of an index path, for an index built from `root`.
std::string diskPath(const std::string& root, const std::string& indexPath);
// The index path of a disk path; nothing when it lies outside `root`.
std::optional<std::string> indexPath(const std::string& root, const std::string& diskPath);

// Whether a lean index leaves out the contents of the folder at this index path, judged by the
// entry rules from the names on the way alone (every component taken as a folder).
bool contentsSkipped(const std::string& indexPath);

// A walk of the disk folder `disk` for a graft below the folder at the index path `holder`. The
// walk's root lies below a chain of folders named as those on the way to `holder`, so that the
// entry rules and the lean rules judge every entry as they do in place: walked as a root of its
// own, the folder's "lib" or "bin" would pass for a system folder and lose its contents.
struct PlacedWalk {
    FileIndex index;
    int32_t root = -1;  // the walked folder's entry in `index`; -1 when the walk could not start
    std::vector<std::string> unreadable;  // disk paths of the folders it could not read for lack of access
};
PlacedWalk walkInPlace(const std::string& disk, const std::string& holder, const std::set<std::string>& skip, bool lean,
                       const StopToken& stopped = {});

// The modification time as the index keeps it, clamped the way the walk clamps it.
uint32_t modificationTime(const struct stat& status);
// The status-change time, clamped alike.
uint32_t statusChangeTime(const struct stat& status);

}  // namespace zarvo::LivePaths
