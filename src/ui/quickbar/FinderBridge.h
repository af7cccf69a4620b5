#pragma once
// The folder of the file manager's window, offered as a scope when the global shortcut is pressed
// over it: the active X window, when the file manager answering on the session bus
// (org.freedesktop.FileManager1) names it as one of its windows, gives its first location. Every
// failure gives no folder, and the caller opens without a scope.

#include <optional>
#include <string>
#include <string_view>

class QDBusConnection;

namespace zarvo::FinderBridge {

// On the main thread; waits for the file manager's answer (briefly).
std::optional<std::string> currentFolder();
std::optional<std::string> currentFolder(const QDBusConnection& bus);

// A location's folder: the percent-decoded path of a file:// URI of this machine, without one
// final "/" unless it is the root; nothing for any other scheme or host, or a malformed URI.
std::optional<std::string> folderOfLocation(std::string_view uri);

}  // namespace zarvo::FinderBridge
