#pragma once
// Fanotify marks on folders: a pool of watches apart from inotify's (fs.fanotify.max_user_marks),
// open to an ordinary user for marks on single folders (Linux 5.13; the renames used here, 5.17). A
// mark reports the changes of its folder's entries by the folder's file handle and the entry's
// name; each marked folder is known here by an id of its own, a negative number below -1, so that
// the ids never meet inotify's watch descriptors and one table can hold both.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/UniqueFd.h"

namespace zarvo {

class FolderMarks {
public:
    // What one queued event tells: the mask uses the values the two kinds of watch share (a
    // create, delete, modify, attribute change, the folder's own deletion or move, an overflow,
    // the entry being a folder). A rename names both places.
    struct Event {
        uint32_t mask = 0;
        bool renamed = false;
        int folder = -1;  // the marked folder's id, -1 when the folder is not one of ours
        std::string_view name;  // "." for the marked folder itself
        int toFolder = -1;  // where a renamed entry went
        std::string_view toName;
    };
    using EventHandler = std::function<void(const Event&)>;

    // Opens a group of marks; none where the kernel or the system refuses one.
    FolderMarks();

    // Polled for events; -1 while the group is refused or closed.
    int fd() const { return group_.get(); }

    // Marks the folder and answers its id, the same id while the folder keeps its mark; -1 with
    // errno when it gets none (ENOSPC once the system's pool is spent). When the kernel refuses
    // marks altogether, the group closes and no later folder gets one.
    int add(const std::string& folder);
    // Drops the mark of a folder still at that path. A folder gone from it keeps its mark until
    // the folder is deleted or the group closes, and its id should it be marked again.
    void remove(int id, const std::string& folder);

    // Reads what is queued, up to a buffer's worth; false once nothing was left. A folder's
    // deletion ends its mark, and its id with it.
    bool read(const EventHandler& handle);

private:
    std::string keyOf(int fd);
    // The id of the folder whose key an event's record starts with, -1 for none of ours.
    int idOf(std::string_view key) const;

    UniqueFd group_;
    bool handleFidRefused_ = false;
    int nextId_ = -2;
    std::unordered_map<std::string, int> ids_;  // by file system id and file handle
    std::unordered_map<int, std::string> fsids_;  // by mount id
};

}  // namespace zarvo
