#pragma once
// The folders the user left out of the index, as every reader of the setting "excludedFolders"
// applies them: the load, the walks, the live updates and the tool. An entry that is not an
// absolute path names no folder and is ignored (the settings window shows it as a problem); an
// absolute one is normalised, since the index compares paths as text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IndexSettings.h"

namespace zarvo::ExcludedFolders {

// The folder an entry names, without repeated or trailing slashes and "." components ("//docs//"
// is "/docs"); nothing when the entry does not begin with "/".
std::optional<std::string> folderOf(std::string_view entry);

// The folders the entries name, each once, in the entries' order.
std::vector<std::string> foldersOf(const std::vector<std::string>& entries);

// The folders the setting names.
std::vector<std::string> stored(const IndexSettings& settings);

}  // namespace zarvo::ExcludedFolders
