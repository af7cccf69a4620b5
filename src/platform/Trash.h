#pragma once
// The desktop's trash as the freedesktop.org trash rules lay it out: a file goes to the trash of
// the home folder when it lives on the same device, else to the trash at the top of its own mount
// ($topdir/.Trash/$uid when $topdir/.Trash is root's, a real folder and sticky, else
// $topdir/.Trash-$uid). A file is only ever renamed into a trash: never deleted, never copied to
// another device. Every folder of a trash is opened without following a link and checked (owner,
// mode, device) before anything is made in it.

#include <string>

#include "platform/Expected.h"

namespace zarvo::Trash {

// The home trash: $XDG_DATA_HOME/Trash.
std::string homeTrash();

// Moves the file or folder at the absolute path (bytes as the file system spells them) into its
// trash, with a .trashinfo file that tells where it came from. On failure, why not, in words for an
// alert ("the Trash folder … is a link", or the failed step's error text); nothing
// is changed then, and no trash folder made for it is left behind.
Expected<void> moveToTrash(const std::string& path);

}  // namespace zarvo::Trash
