// Repairs of the live index where it disagrees with the disk: grafting what is missing, matching a
// folder's children with its listing, and the hourly check of the home folder and two levels below.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <unordered_set>

#include "index/IndexKeeper.h"
#include "index/LivePaths.h"
#include "platform/Clock.h"
#include "platform/LongPaths.h"
#include "platform/Paths.h"

namespace zarvo {

namespace {

constexpr size_t verifiedFolderMark = 3000;

// A folder's entry names; nothing when it cannot be listed whole.
std::optional<std::unordered_set<std::string>> listing(const std::string& folder) {
    const int fd = LongPaths::openFolder(folder);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        if (fd >= 0) close(fd);
        return std::nullopt;
    }
    std::unordered_set<std::string> names;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(dir);
        if (!entry) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        names.emplace(name);
    }
    const bool complete = errno == 0;
    closedir(dir);
    if (!complete) return std::nullopt;
    return names;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The visible subfolders of a folder (links to folders count), in listing order.
std::vector<std::string> subdirs(const std::string& folder) {
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || name == "Library") continue;
        const std::string path = (folder == "/" ? "" : folder) + "/" + name;
        struct stat status {};
        if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        if (endsWith(path, ".app") || endsWith(path, ".photoslibrary")) continue;
        found.push_back(path);
    }
    closedir(dir);
    return found;
}

}  // namespace

bool IndexKeeper::graftMissing(const std::string& path) { return graftPath(path, true, false); }

bool IndexKeeper::graftPath(const std::string& path, bool watchNew, bool knownMissing) {
    const std::vector<std::string> parts = LivePaths::components(path);
    int32_t deepest = 0;
    std::string found;
    size_t missing = 0;
    {
        std::lock_guard guard(lock);
        if (index.count() == 0) return false;
        // The caller has just failed to find the path: looking its last component up again would
        // scan the folder's children a second time. The folders on the way are cached.
        const size_t searched = knownMissing && !parts.empty() ? parts.size() - 1 : parts.size();
        for (; missing < searched; ++missing) {
            const std::string candidate = found + "/" + parts[missing];
            const auto id = index.lookup(candidate);
            if (!id) break;
            deepest = *id;
            found = candidate;
        }
        if (missing == parts.size()) return true;
        // Only real folders take children: below a link to "/" a walk would copy whole trees.
        const uint8_t flags = index.flags[static_cast<size_t>(deepest)];
        if (!(flags & EntryFlag::folder) || (flags & EntryFlag::link) || index.contentsSkipped(deepest)) return false;
    }
    const std::string first = found + "/" + parts[missing];
    const std::string disk = diskPathOf(first);
    struct stat status {};
    if (!shouldIndex(first) || LongPaths::statNoFollow(disk, status) != 0) return false;

    LivePaths::PlacedWalk walked;
    const bool lean = !indexSystem();
    if (S_ISDIR(status.st_mode)) {
        const std::set<std::string> skip(excluded.begin(), excluded.end());
        walked = LivePaths::walkInPlace(disk, found.empty() ? "/" : found, skip, lean);
    } else {
        // What a walk of one file gives, without opening a walk for it; its flags come from its place
        // when it is grafted.
        walked.index.lean = lean;
        walked.root = walked.index.append(parts[missing], -1, false, S_ISLNK(status.st_mode),
                                          static_cast<int64_t>(status.st_size), LivePaths::modificationTime(status));
    }
    if (walked.root < 0) return false;
    {
        // The lookup above found no child of that name, and only this queue changes the index.
        std::lock_guard guard(lock);
        index.graft(walked.index, deepest, true, walked.root);
    }
    noteUnreadable(walked.unreadable);
    if (watchNew && watcher && S_ISDIR(status.st_mode)) watcher->watchTree(disk);
    return true;
}

void IndexKeeper::reconcile(const std::string& path, int32_t id) {
    {
        std::lock_guard guard(lock);
        const uint8_t flags = index.flags[static_cast<size_t>(id)];
        if (!(flags & EntryFlag::folder) || (flags & EntryFlag::link)) return;
    }
    const std::string disk = diskPathOf(path);
    const auto onDisk = listing(disk);
    if (!onDisk) {
        if (errno == EACCES || errno == EPERM) noteUnreadable({disk});
        return;
    }
    std::vector<std::pair<int32_t, std::string>> children;
    {
        std::lock_guard guard(lock);
        for (int32_t child : index.children(id)) children.emplace_back(child, std::string(index.name(child)));
    }
    std::unordered_set<std::string> known;
    for (const auto& [child, name] : children) {
        known.insert(name);
        if (onDisk->count(name)) continue;
        std::lock_guard guard(lock);
        index.remove(child);
        ++fixes;
    }
    const std::string prefix = path == "/" ? "" : path;
    for (const std::string& name : *onDisk)
        if (!known.count(name) && graftMissing(prefix + "/" + name)) ++fixes;
}

std::vector<int32_t> IndexKeeper::foldersBelow(int32_t root) {
    // Only this queue changes the index: reading it here needs no lock.
    std::vector<int32_t> folders;
    if (!index.hasEntry(root)) return folders;
    std::vector<int32_t> stack{root};
    while (!stack.empty()) {
        const int32_t folder = stack.back();
        stack.pop_back();
        const uint8_t flags = index.flags[static_cast<size_t>(folder)];
        if (!(flags & EntryFlag::folder) || (flags & (EntryFlag::link | EntryFlag::deleted))) continue;
        if (index.lean && index.contentsSkipped(folder)) continue;
        folders.push_back(folder);
        for (int32_t child = index.firstChild[static_cast<size_t>(folder)]; child >= 0;
             child = index.nextSibling[static_cast<size_t>(child)])
            if (index.flags[static_cast<size_t>(child)] & EntryFlag::folder) stack.push_back(child);
    }
    return folders;
}

IndexKeeper::FolderTimesCheck IndexKeeper::checkFolderTimes(std::span<const int32_t> folders, uint32_t lookedAt,
                                                      Duration budget) {
    FolderTimesCheck check;
    std::vector<std::pair<int32_t, uint32_t>> moved;  // folder, its time on disk
    // Folders mostly follow their parents (foldersBelow's order): a path is then its parent's and a
    // name, not a walk up the index. `path` begins with the paths of `chain`'s folders, each this long.
    std::string path;
    std::vector<std::pair<int32_t, size_t>> chain;
    const Duration startedAt = threadCpuTime();
    for (; check.looked < folders.size(); ++check.looked) {
        // Asking for the thread's time is a system call too: once every few looks.
        if (check.looked % 64 == 0 && check.looked > 0 && threadCpuTime() - startedAt >= budget) break;
        const int32_t folder = folders[check.looked];
        if (!index.hasEntry(folder) || index.isDeleted(folder)) continue;
        const int32_t parent = index.parent[static_cast<size_t>(folder)];
        while (!chain.empty() && chain.back().first != parent) chain.pop_back();
        if (chain.empty()) {
            path = diskPathOf(index.pathBytes(folder));
        } else {
            path.resize(chain.back().second);
            if (path.back() != '/') path += '/';
            path += index.name(folder);
        }
        chain.emplace_back(folder, path.size());
        struct stat status {};
        if (LongPaths::statNoFollow(path, status) != 0 || !S_ISDIR(status.st_mode)) continue;
        const uint32_t onDisk = LivePaths::modificationTime(status);
        // Times are whole seconds: a change in the second the index looked is not told by them.
        // A copy that sets the folder's time back (cp -a, tar, rsync -a) moves its status-change
        // time, which nothing sets back.
        if (onDisk == index.mtime[static_cast<size_t>(folder)] && onDisk < lookedAt &&
            LivePaths::statusChangeTime(status) < lookedAt)
            continue;
        moved.emplace_back(folder, onDisk);
    }
    for (const auto& [folder, onDisk] : moved) {
        if (!index.hasEntry(folder) || index.isDeleted(folder)) continue;  // gone with an earlier repair
        reconcile(index.pathBytes(folder), folder);
        check.readAgain.push_back(folder);
        std::lock_guard guard(lock);
        index.mtime[static_cast<size_t>(folder)] = onDisk;
        dirty = true;
    }
    return check;
}

void IndexKeeper::verify() {
    const std::string home = Paths::home();
    std::vector<std::string> folders = {home};
    for (const std::string& first : subdirs(home)) {
        folders.push_back(first);
        if (folders.size() >= verifiedFolderMark) continue;
        for (const std::string& second : subdirs(first)) {
            if (folders.size() >= verifiedFolderMark) break;
            folders.push_back(second);
        }
    }
    fixes = 0;
    for (const std::string& folder : folders) {
        const auto path = indexPathOf(folder);
        if (!path || !shouldIndex(*path)) continue;
        // Only this queue changes the index: reading it here needs no lock, and the writers' lock
        // would hold up every search while the searches before it end.
        const std::optional<int32_t> id = index.lookup(*path);
        if (!id) {
            if (graftMissing(*path)) ++fixes;
        } else {
            reconcile(*path, *id);
        }
    }
    const int repaired = fixes;
    if (repaired > 0) {
        dirty = true;
        postContentChanged();
    }
    reportVerified(repaired);
}

void IndexKeeper::reportVerified(int repaired) { tell(&Listener::verified, repaired); }

}  // namespace zarvo
