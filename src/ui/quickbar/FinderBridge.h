#pragma once
// The folder of the file manager's window, offered as a scope when the global shortcut is pressed
// over it (or over one of its dialogs): the active X window, when the file manager answering on the
// session bus (org.freedesktop.FileManager1) names it as one of its windows, gives the folder it
// shows. Every failure, and every doubt which of its tabs is shown, gives no folder, and the caller
// opens without a scope.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QDBusConnection;

namespace zarvo::FinderBridge {

// On the main thread; waits for the file manager's answer (briefly).
std::optional<std::string> currentFolder();
std::optional<std::string> currentFolder(const QDBusConnection& bus);

// The folder a window of `locations` (one for each tab) shows: its one location's, or of several the
// one whose name is the window's title, when no other place has that name.
std::optional<std::string> shownFolder(const std::vector<std::string>& locations, std::string_view title);

// A location's folder: the percent-decoded path of a file:// URI of this machine, without one
// final "/" unless it is the root; nothing for any other scheme or host, or a malformed URI.
std::optional<std::string> folderOfLocation(std::string_view uri);

}  // namespace zarvo::FinderBridge
