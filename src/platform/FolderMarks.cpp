#include "platform/FolderMarks.h"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#ifndef AT_HANDLE_FID
#define AT_HANDLE_FID AT_REMOVEDIR  // Linux 6.5: the handle fanotify reports, where it differs
#endif

namespace zarvo {

namespace {

constexpr uint64_t kMarkMask = FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_MODIFY | FAN_ATTRIB | FAN_DELETE_SELF |
                               FAN_MOVE_SELF | FAN_ONDIR | FAN_EVENT_ON_CHILD;
// The kernel gives both kinds of watch the same values for the events they share.
static_assert(FAN_CREATE == IN_CREATE && FAN_DELETE == IN_DELETE && FAN_MODIFY == IN_MODIFY &&
              FAN_ATTRIB == IN_ATTRIB && FAN_DELETE_SELF == IN_DELETE_SELF && FAN_MOVE_SELF == IN_MOVE_SELF &&
              FAN_Q_OVERFLOW == IN_Q_OVERFLOW && FAN_ONDIR == IN_ISDIR);
constexpr uint32_t kReportedMask =
    FAN_CREATE | FAN_DELETE | FAN_MODIFY | FAN_ATTRIB | FAN_DELETE_SELF | FAN_MOVE_SELF | FAN_Q_OVERFLOW | FAN_ONDIR;

// Errors that refuse every mark of the group, not one folder's: an old kernel, a container's
// policy, a system that lets this user have no group of marks.
bool refusesGroup(int error) { return error == EINVAL || error == EPERM || error == ENOSYS; }

struct Handle {
    file_handle header;
    unsigned char bytes[MAX_HANDLE_SZ];
};

}  // namespace

FolderMarks::FolderMarks() {
    group_.reset(fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME,
                               O_RDONLY | O_LARGEFILE | O_CLOEXEC));
}

int FolderMarks::add(const std::string& folder) {
    if (!group_) {
        errno = ENOSYS;
        return -1;
    }
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return -1;
    std::string key = keyOf(fd.get());
    if (key.empty()) return -1;
    // Marked through the descriptor, so that the handle and the mark are the same folder's.
    if (fanotify_mark(group_.get(), FAN_MARK_ADD | FAN_MARK_ONLYDIR, kMarkMask, fd.get(), nullptr) != 0) {
        const int error = errno;
        if (refusesGroup(error)) group_.reset();
        errno = error;
        return -1;
    }
    const auto [at, added] = ids_.try_emplace(std::move(key), nextId_);
    if (added) --nextId_;
    return at->second;
}

void FolderMarks::remove(int id, const std::string& folder) {
    // Another folder may have taken the path since, with a mark of its own to keep.
    UniqueFd fd(group_ ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
    if (!fd) return;
    const auto at = ids_.find(keyOf(fd.get()));
    if (at == ids_.end() || at->second != id) return;
    fanotify_mark(group_.get(), FAN_MARK_REMOVE | FAN_MARK_ONLYDIR, kMarkMask, fd.get(), nullptr);
    ids_.erase(at);
}

// The file system's id and the folder's file handle, as an event carries them.
std::string FolderMarks::keyOf(int fd) {
    Handle handle{};
    handle.header.handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    int result = -1;
    if (!handleFidRefused_) {
        result = name_to_handle_at(fd, "", &handle.header, &mountId, AT_EMPTY_PATH | AT_HANDLE_FID);
        if (result != 0 && errno == EINVAL) handleFidRefused_ = true;
    }
    if (handleFidRefused_) result = name_to_handle_at(fd, "", &handle.header, &mountId, AT_EMPTY_PATH);
    if (result != 0) {
        if (errno == EOVERFLOW) errno = EOPNOTSUPP;
        return {};
    }
    auto fsid = fsids_.find(mountId);
    if (fsid == fsids_.end()) {
        struct statfs fs {};
        if (fstatfs(fd, &fs) != 0) return {};
        fsid = fsids_.emplace(mountId, std::string(reinterpret_cast<const char*>(&fs.f_fsid), sizeof fs.f_fsid)).first;
    }
    std::string key = fsid->second;
    key.append(reinterpret_cast<const char*>(&handle.header), sizeof handle.header + handle.header.handle_bytes);
    return key;
}

int FolderMarks::idOf(std::string_view key) const {
    const auto found = ids_.find(std::string(key));
    return found == ids_.end() ? -1 : found->second;
}

bool FolderMarks::read(const EventHandler& handle) {
    if (!group_) return false;
    char buffer[64 * 1024];
    ssize_t length;
    do length = ::read(group_.get(), buffer, sizeof buffer);
    while (length < 0 && errno == EINTR);
    if (length <= 0) return false;
    // Events and their records keep no alignment of their own: each header is copied out.
    const char* const end = buffer + length;
    fanotify_event_metadata meta;
    for (const char* at = buffer; at + sizeof meta <= end; at += meta.event_len) {
        std::memcpy(&meta, at, sizeof meta);
        if (meta.event_len < sizeof meta || at + meta.event_len > end) break;
        if (meta.fd >= 0) close(meta.fd);
        if (meta.vers != FANOTIFY_METADATA_VERSION) continue;
        Event event;
        event.mask = static_cast<uint32_t>(meta.mask) & kReportedMask;
        event.renamed = meta.mask & FAN_RENAME;
        const char* const eventEnd = at + meta.event_len;
        fanotify_event_info_header info;
        for (const char* record = at + meta.metadata_len; record + sizeof info <= eventEnd; record += info.len) {
            std::memcpy(&info, record, sizeof info);
            if (info.len < sizeof(fanotify_event_info_fid) + sizeof(file_handle) || record + info.len > eventEnd) break;
            // A record holds the file system's id, then the handle, then the entry's name.
            const char* fsid = record + offsetof(fanotify_event_info_fid, fsid);
            const char* fh = record + sizeof(fanotify_event_info_fid);
            file_handle header;
            std::memcpy(&header, fh, sizeof header);
            const char* name = fh + sizeof header + header.handle_bytes;
            const char* recordEnd = record + info.len;
            if (header.handle_bytes > MAX_HANDLE_SZ || name >= recordEnd) continue;
            const std::string_view key(fsid, static_cast<size_t>(name - fsid));
            const int folder = idOf(key);
            const std::string_view entry(name, strnlen(name, static_cast<size_t>(recordEnd - name)));
            if ((meta.mask & FAN_DELETE_SELF) && entry == "." && folder != -1) ids_.erase(std::string(key));
            if (info.info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME) {
                event.toFolder = folder;
                event.toName = entry;
            } else if (info.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME ||
                       info.info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME) {
                event.folder = folder;
                event.name = entry;
            }
        }
        handle(event);
    }
    return true;
}

}  // namespace zarvo
