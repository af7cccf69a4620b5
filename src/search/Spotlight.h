#pragma once
// The content query that asks the text-search backend for files whose words start with a text.

#include <string>
#include <vector>

namespace zarvo {

class AppModel;

namespace SearchEngine {

// Paths of at most `limit` files whose text has a word starting with `text` (case and accents
// ignored), from the installed text-search backend, else from the files of `model`'s index below
// the home folder. Blocks until the backend answers; takes the model's lock itself, only to pick
// the files: call it without. Empty when the text holds nothing to look for once its wildcards are
// removed.
std::vector<std::string> spotlight(const std::string& text, int limit, AppModel& model);

}  // namespace SearchEngine
}  // namespace zarvo
