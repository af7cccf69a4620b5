#pragma once
// The content query that asks the text-search backend for files whose words start with a text.

#include <string>
#include <vector>

namespace zarvo::SearchEngine {

// Paths of at most `limit` files whose text has a word starting with `text` (case and accents
// ignored). Blocks until the backend answers; empty when no backend is installed or when the text
// holds nothing to look for once its wildcards are removed.
std::vector<std::string> spotlight(const std::string& text, int limit);

}  // namespace zarvo::SearchEngine
