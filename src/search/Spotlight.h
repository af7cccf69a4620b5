#pragma once
// The content query that asks the text-search backend for files whose words start with a text.

#include <string>
#include <vector>

namespace zarvo {

class TextSearch;

namespace SearchEngine {

// The installed text-search backend, else the one that reads the files of the shared model's
// index below the home folder, made on first use. Content matches ask it for several stems at once.
TextSearch& textSearch();

// Paths of at most `limit` files whose text has a word starting with `text` (case and accents
// ignored). Blocks until the backend answers; empty when the text holds nothing to look for
// once its wildcards are removed.
std::vector<std::string> spotlight(const std::string& text, int limit);

}  // namespace SearchEngine
}  // namespace zarvo
