#pragma once
// Opening files with the user's chosen application and showing them in the file manager.

#include <string>

namespace zarvo::Workspace {

// Opens the file or folder with its default application (xdg-open). False when that failed.
bool open(const std::string& path);

// Shows the file selected in the file manager (the desktop's FileManager1 service), else opens
// the folder that holds it.
bool reveal(const std::string& path);

// Puts the text on the desktop's clipboard with wl-copy or xclip, whichever is installed and works.
// False when neither could.
bool copyToClipboard(const std::string& text);

// A file:// URL of an absolute path, every byte outside the unreserved set percent-encoded.
std::string fileUrl(const std::string& path);

}  // namespace zarvo::Workspace
