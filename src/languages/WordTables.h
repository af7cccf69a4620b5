#pragma once
// The fixed English word tables of the description reader: noise words, kinds of file, places,
// sizes, time words, prepositions, words that tie a folder to what it holds, particles of scripts
// written without spaces, and first names that are also everyday words. Each table is built once,
// on first use, and read-only afterwards, so any thread may read it without a lock. Entries are
// normalised words, so every lookup is an exact match on a normalised word. They live beside the
// language packs, below the reader, because language files and translations are checked against
// the same English words.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zarvo::DescriptionParser {

// Hashed on the text, so a std::string_view is looked up without a copy.
struct WordHash {
    using is_transparent = void;
    size_t operator()(std::string_view word) const noexcept { return std::hash<std::string_view>{}(word); }
};
using WordSet = std::unordered_set<std::string, WordHash, std::equal_to<>>;
template <class Value>
using WordMap = std::unordered_map<std::string, Value, WordHash, std::equal_to<>>;

// Words that are never name words.
const WordSet& stopWords();
// Each kind word to its kinds (scan names an image first, then a pdf).
const WordMap<std::vector<std::string>>& kindWords();
// Each place word to "downloads", "desktop", "documents" or "icloud".
const WordMap<std::string>& placeWords();
// Each size word to "large" or "small".
const WordMap<std::string>& sizeWords();
const WordSet& timeWords();
const WordSet& prepositions();
// Words that tie a folder to what it holds ("folder full of photos").
const WordSet& holdingWords();
// Time, recency and calendar words beyond timeWords.
const WordSet& ruleWordsExtra();
// Japanese and Chinese particles, endings and pronouns that are never name words.
const WordSet& unspacedParticles();
// First names that are also everyday words.
const WordSet& everydayWordNames();

// The place words in the order they are tried when a description names more than one.
const std::vector<std::string_view>& placeWordOrder();

// A word of any of the tables above that the reader acts on: a stop, time, kind, place or size
// word, a preposition, or a time, recency or calendar word.
bool isRuleWord(std::string_view word);

// True when the word's kinds are exactly the one kind "folder" (folder, folders, directory).
bool isFolderWord(std::string_view word);

// The other names of the name's nickname group, in group order; empty for a name in no group.
const std::vector<std::string>& nicknames(std::string_view name);

}  // namespace zarvo::DescriptionParser
