#pragma once
// The folder scope that the windows write at the front of a query: in:"<folder>" and one blank,
// which SearchQuery reads back as a scope path.

#include <optional>
#include <string>
#include <string_view>

namespace zarvo::ScopePrefix {

// The prefix for the folder; nothing for a path holding a double quote, which the query language
// cannot quote: the rest of the query would be read as part of the folder.
std::optional<std::string> forFolder(std::string_view folder);

// Whether the folder can be offered as a scope at all.
inline bool canScope(std::string_view folder) { return forFolder(folder).has_value(); }

// The text without any folder term, quoted or not, with the blanks after each.
std::string withoutScopes(std::string_view text);

}  // namespace zarvo::ScopePrefix
