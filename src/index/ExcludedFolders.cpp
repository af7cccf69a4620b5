/*
 * Rebuilds each entry component by component as text, without asking the disk, and drops
 * duplicates only after that.
 */
#include "index/ExcludedFolders.h"

#include <algorithm>

namespace zarvo::ExcludedFolders {

std::optional<std::string> folderOf(std::string_view entry) {
    if (!entry.starts_with('/')) return std::nullopt;
    std::string folder;
    for (size_t start = 0; start < entry.size();) {
        // Without a further slash, find gives npos, so min ends the last component at the entry's
        // end and the next start ends the loop.
        const size_t slash = std::min(entry.find('/', start), entry.size());
        const std::string_view component = entry.substr(start, slash - start);
        // A ".." is kept as it stands.
        if (!component.empty() && component != ".") {
            folder += '/';
            folder += component;
        }
        start = slash + 1;
    }
    // "/" and "/./" leave no components and name the root.
    return folder.empty() ? "/" : folder;
}

std::vector<std::string> foldersOf(const std::vector<std::string>& entries) {
    std::vector<std::string> folders;
    for (const std::string& entry : entries) {
        std::optional<std::string> folder = folderOf(entry);
        // Compared once normalised, so "/docs/" after "/docs" adds nothing.
        if (folder && std::find(folders.begin(), folders.end(), *folder) == folders.end())
            folders.push_back(std::move(*folder));
    }
    return folders;
}

std::vector<std::string> stored(const IndexSettings& settings) { return foldersOf(settings.excludedFolders()); }

}  // namespace zarvo::ExcludedFolders
