#pragma once
// The static tables of plan search: the extensions of each kind of file, the words a name may use
// for a file of a given type, the system word list, the user's own name words, and the folders a
// place word stands for. Each table is built once, on first use, and read-only afterwards.

#include <string>
#include <string_view>
#include <vector>

#include "languages/WordTables.h"

namespace zarvo::AISearch {

using DescriptionParser::WordMap;
using DescriptionParser::WordSet;

// Kind word to its extensions (lower case, no dot), in table order. "folder" is not a kind here.
const WordMap<std::vector<std::string>>& kindExtensions();

// Extension to the words a name word may use for a file of that type ("key" -> "keynote").
const WordMap<WordSet>& typeWords();

// The words of the system word list that begin with a lower-case letter; empty when the list is not
// a readable regular file of at most 16 MiB in UTF-8.
const WordSet& dictionaryWords();
// The same read of any word list, for the table above and for tests.
WordSet readDictionary(const std::string& path);

struct UserNames {
    std::vector<std::string> strong;  // the first name, its nicknames, initial plus last name
    std::vector<std::string> weak;  // the last name
};
// Of Paths::userFullName(), read once.
const UserNames& userNames();
UserNames userNamesOf(std::string_view fullName);

// The folders that a place word names and that exist, in table order: the user's folders as the
// desktop names them, and for "applications" the launchers' folders and the AppImages' folder.
// Empty for any other word, and for "icloud", which has no counterpart here.
std::vector<std::string> placePaths(std::string_view place);

}  // namespace zarvo::AISearch
