#pragma once
// Opening files with the user's chosen application and showing them in the file manager.

#include <string>
#include <vector>

namespace zarvo::Workspace {

// Opens the file or folder with its default application (xdg-open), which is not waited for: where
// no desktop-specific opener is at hand it runs the application in the foreground. False when it
// could not start.
[[nodiscard]] bool open(const std::string& path);

// Shows the files selected in the file manager, in one request to the desktop's FileManager1
// service, else opens each folder that holds one of them. False when nothing could be shown.
bool reveal(const std::vector<std::string>& paths);

// Why open() failed, in a sentence: the opener is not installed, or it did not start.
std::string openerProblem();
// Why reveal() failed, in a sentence: the file manager did not answer, and the folder could not be
// opened instead.
std::string revealProblem();

// Puts the text on the desktop's clipboard with wl-copy or xclip, whichever is installed and works.
// False when neither could.
[[nodiscard]] bool copyToClipboard(const std::string& text);

// A file:// URL of an absolute path, every byte outside the unreserved set percent-encoded.
std::string fileUrl(const std::string& path);
// The path with every byte outside the unreserved set and "/" percent-encoded.
std::string percentEncoded(const std::string& path);

}  // namespace zarvo::Workspace
