// The full walk: one fts pass over a folder tree into a new index, one status per entry, no sorting,
// no change of directory and no following of links.

#include <fts.h>
#include <sys/stat.h>

#include <limits>
#include <vector>

#include "index/FileIndex.h"
#include "platform/Mounts.h"

namespace zarvo {

namespace {

uint32_t clampedTime(const struct stat* status) {
    if (!status) return 0;
    const auto seconds = static_cast<long long>(status->st_mtim.tv_sec);
    if (seconds < 0) return 0;
    if (seconds > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(seconds);
}

// The walk's root is named after the folder's own last component; "/" has the empty name.
std::string rootName(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    const size_t begin = slash == std::string::npos || end == 0 ? 0 : slash + 1;
    return end == 0 ? std::string() : path.substr(begin, end - begin);
}

}  // namespace

FileIndex FileIndex::scan(const std::string& root, const std::set<std::string>& extraSkip, bool lean,
                          const Progress& progress) {
    FileIndex index;
    index.lean = lean;
    if (root == "/") index.reserve(lean ? 400'000 : 2'000'000);
    const std::string topName = rootName(root);
    if (root.empty() || root.find('\0') != std::string::npos) return index;

    std::vector<char> pathCopy(root.begin(), root.end());
    pathCopy.push_back('\0');
    char* paths[] = {pathCopy.data(), nullptr};
    FTS* walk = fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk) return index;

    // Virtual and remote file systems are never walked, wherever they are mounted. Only a folder on
    // another device than its parent can be a mount point, so the set is consulted rarely.
    const std::set<std::string> unwalkedMounts = Mounts::unwalked(Mounts::current());
    const std::set<std::string>& skipPaths = FileIndex::skipPaths();

    int64_t added = 0;
    auto add = [&](FTSENT* entry, bool dir, bool link, int64_t size, uint32_t mtime) -> int32_t {
        int32_t id;
        if (entry->fts_level == FTS_ROOTLEVEL) {
            id = index.append(topName, -1, dir, link, size, mtime);
        } else {
            const int32_t parent = static_cast<int32_t>(entry->fts_parent->fts_number - 1);
            id = index.append(std::string_view(entry->fts_name, entry->fts_namelen), parent, dir, link, size, mtime);
        }
        ++added;
        if (progress && added % 100'000 == 0) progress(added);
        return id;
    };

    while (FTSENT* entry = fts_read(walk)) {
        // A root without status (it does not exist, or cannot be reached) means the walk never
        // started: the caller gets the empty index, never a lone entry for a missing folder.
        if (entry->fts_level == FTS_ROOTLEVEL && (entry->fts_info == FTS_NS || entry->fts_info == FTS_ERR)) {
            fts_close(walk);
            FileIndex nothing;
            nothing.lean = lean;
            return nothing;
        }
        const struct stat* status = entry->fts_statp;
        switch (entry->fts_info) {
            case FTS_DP:
            case FTS_ERR:
                break;
            case FTS_D: {
                const int32_t id = add(entry, true, false, 0, clampedTime(status));
                entry->fts_number = id + 1;
                if (entry->fts_level < 1) break;
                const std::string_view path(entry->fts_path, entry->fts_pathlen);
                bool skip = index.lean && index.contentsSkipped(id);
                if (!skip && entry->fts_level <= 3 && skipPaths.count(std::string(path))) {
                    skip = true;
                } else if (!skip && !extraSkip.empty() && extraSkip.count(std::string(path))) {
                    skip = true;
                }
                if (!skip && !unwalkedMounts.empty() && status && entry->fts_parent->fts_statp &&
                    status->st_dev != entry->fts_parent->fts_statp->st_dev)
                    skip = unwalkedMounts.count(std::string(path)) > 0;
                if (skip) fts_set(walk, entry, FTS_SKIP);
                break;
            }
            case FTS_DNR:
                if (entry->fts_number == 0) add(entry, true, false, 0, clampedTime(status));
                break;
            case FTS_DC:
                add(entry, true, false, 0, clampedTime(status));
                break;
            case FTS_SL:
            case FTS_SLNONE:
                add(entry, false, true, status ? status->st_size : 0, clampedTime(status));
                break;
            case FTS_NS:
                add(entry, false, false, 0, 0);
                break;
            default:
                add(entry, false, false, status ? status->st_size : 0, clampedTime(status));
                break;
        }
    }
    fts_close(walk);
    return index;
}

}  // namespace zarvo
