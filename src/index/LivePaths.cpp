/*
 * Turns disk paths into index paths and back by cutting or adding the root as plain text, without
 * resolving links or "..". To judge or walk a folder away from the live index, it first builds a
 * small index holding just the folders above it, so that rules which look at names higher up
 * answer as they would in place.
 */
#include "index/LivePaths.h"

#include <algorithm>
#include <limits>

#include "index/FileIndex.h"

namespace zarvo::LivePaths {

bool isInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    // The match must end at a slash or at the path's end: "/media" holds "/media/usb" but not
    // "/mediathek".
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t start = 0; start < path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Without a slash, npos + 1 wraps to 0 and the whole path is the answer.
std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string diskPath(const std::string& root, const std::string& indexPath) {
    if (root == "/" || root.empty()) return indexPath;
    // The index root is a special case because appending "/" would leave a trailing slash on the
    // root.
    return indexPath == "/" ? root : root + indexPath;
}

std::optional<std::string> indexPath(const std::string& root, const std::string& diskPath) {
    if (root == "/" || root.empty()) return diskPath;
    if (diskPath == root) return std::string("/");
    if (diskPath.size() > root.size() && diskPath.compare(0, root.size(), root) == 0 && diskPath[root.size()] == '/')
        return diskPath.substr(root.size());
    return std::nullopt;
}

namespace {

// The rules look only at names, the parent's bits and the names above: a chain of the path's
// folders below a root reproduces them exactly. The last entry is the path's own.
FileIndex chainOf(const std::string& indexPath, bool lean) {
    FileIndex chain;
    chain.lean = lean;
    int32_t id = chain.append("", -1, true, false, 0, 0);
    for (const std::string& name : components(indexPath)) id = chain.append(name, id, true, false, 0, 0);
    return chain;
}

}  // namespace

bool contentsSkipped(const std::string& indexPath) {
    const FileIndex chain = chainOf(indexPath, true);
    return chain.contentsSkipped(static_cast<int64_t>(chain.count()) - 1);
}

PlacedWalk walkInPlace(const std::string& disk, const std::string& holder, const std::set<std::string>& skip, bool lean,
                       const StopToken& stopped) {
    PlacedWalk walk{chainOf(holder, lean), -1, {}};
    // The holder is the last entry of the chain: for "/usr/lib" the entries are 0, 1 and 2, so
    // `under` is 2.
    const auto under = static_cast<int32_t>(walk.index.count()) - 1;
    FileIndex::scanInto(walk.index, under, disk, skip, nullptr, stopped, &walk.unreadable);
    // Any entry past the chain means the walk started, and the first one, 3 in that example, is
    // the walked folder.
    if (walk.index.count() > static_cast<size_t>(under) + 1) walk.root = under + 1;
    return walk;
}

namespace {

uint32_t clampedSeconds(const timespec& time) {
    const auto seconds = static_cast<long long>(time.tv_sec);
    // Times before 1970 become 0 and those beyond 32 bits stay at the maximum, where a bare cast
    // would wrap.
    if (seconds < 0) return 0;
    return static_cast<uint32_t>(std::min<long long>(seconds, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

uint32_t modificationTime(const struct stat& status) { return clampedSeconds(status.st_mtim); }

uint32_t statusChangeTime(const struct stat& status) { return clampedSeconds(status.st_ctim); }

}  // namespace zarvo::LivePaths
