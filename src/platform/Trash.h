#pragma once
// The desktop's trash as the freedesktop.org trash rules lay it out: a file goes to the trash of
// the home folder when it lives on the same device, else to the trash at the top of its own mount
// ($topdir/.Trash/$uid, else $topdir/.Trash-$uid). A file is only ever renamed into a trash: never
// deleted, never copied to another device.

#include <string>

namespace zarvo::Trash {

// The home trash: $XDG_DATA_HOME/Trash.
std::string homeTrash();

// Moves the file or folder at the absolute path (bytes as the file system spells them) into its
// trash, with a .trashinfo file that tells where it came from. 0 when it moved, else the errno of
// the step that failed (EXDEV when no trash on its device can be used); nothing is changed then.
int moveToTrash(const std::string& path);

}  // namespace zarvo::Trash
