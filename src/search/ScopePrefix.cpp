/*
 * Quotes a folder into an in: term for a query, and strips such terms again with one shared
 * pattern.
 */
#include "search/ScopePrefix.h"

#include "platform/Regex.h"

namespace zarvo::ScopePrefix {

std::optional<std::string> forFolder(std::string_view folder) {
    if (folder.empty() || folder.find('"') != std::string_view::npos) return std::nullopt;
    std::string prefix = "in:\"";
    prefix += folder;
    prefix += "\" ";
    return prefix;
}

std::string withoutScopes(std::string_view text) {
    // The quoted form is tried first: in:\S+ alone would cut in:"a b" x at the blank and leave b"
    // x.
    static const Regex* const folderTerm = new Regex(*Regex::compile(R"(in:"[^"]*"\s*|in:\S+\s*)"));
    return folderTerm->replaceAll(text, "");
}

}  // namespace zarvo::ScopePrefix
