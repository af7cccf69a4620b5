#pragma once
// The folder shown by the file manager in front, offered as the quick bar's scope. No Linux file
// manager reports its front folder, so there is never one: the scope offer does not appear.

#include <optional>
#include <string>

namespace zarvo::FinderBridge {

inline std::optional<std::string> currentFolder() { return std::nullopt; }

}  // namespace zarvo::FinderBridge
