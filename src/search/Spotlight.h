#pragma once
// The content query that asks the text-search backend for files whose words start with a text.

#include <string>
#include <vector>

#include "index/GuardedIndex.h"
#include "platform/StopToken.h"

namespace zarvo {

namespace SearchEngine {

// Paths of at most `limit` files whose text has a word starting with `text` (case and accents
// ignored), from the installed text-search backend, else from the files of the index below
// the home folder. Blocks until the backend answers; reads the index only to pick
// the files: call it without. Empty when the text holds nothing to look for once its wildcards are
// removed.
std::vector<std::string> spotlight(const std::string& text, int limit, GuardedIndex index);
// Files whose text has, for every text, a word starting with it. Texts that hold nothing once their
// wildcards are removed are left out; when none is left, nothing is asked. A stop request ends
// the search early with what was found so far.
std::vector<std::string> spotlight(const std::vector<std::string>& texts, int limit, GuardedIndex index,
                                   const StopToken& cancelled);

}  // namespace SearchEngine
}  // namespace zarvo
