#pragma once
// Plain-language names for kinds of file, and the lines of figures from the user's own index that
// tell a model which kinds of file usually carry each of the description's words.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "describe/SearchPlan.h"
#include "index/IndexReader.h"
#include "languages/WordTables.h"

namespace zarvo {

namespace AISearch {

// Lower-case extension to a type name ("pdf" to "PDF document").
const DescriptionParser::WordMap<std::string>& typeNames();

// The type name of a file called `name`: the table's, else the extension in capitals and " file"
// ("GZ file"); nothing for a name without an extension, where each caller has its own word.
std::optional<std::string> fileTypeName(std::string_view name);

// Up to four lines such as "Files named with “invoice” on this computer: PDF document 75%, ...", one
// for each of the first four name groups whose own first word has 3 characters or more and names
// more than four files. Takes the model's lock once per word: call it without.
std::vector<std::string> typeHints(const SearchPlan& plan, IndexReader reader);

}  // namespace AISearch
}  // namespace zarvo
