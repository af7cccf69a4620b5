#pragma once
// Reading a description into a search plan by fixed rules, without a language model, and widening
// each name group with words the index really holds: nicknames of a first name, word partners and
// the words of a translation, the family of the group's main word, and close spellings from the
// name vocabulary. Stateless; any thread. The index lock is taken only around the hit counts.

#include <string>
#include <string_view>
#include <vector>

#include "describe/SearchPlan.h"
#include "index/IndexReader.h"
#include "languages/Translator.h"

namespace zarvo {

namespace AISearch {

// The parser's plan with its name groups widened and `own` set: per group, how many leading words
// (the parser's and the nicknames, and for a description that a pack reads its word partners too)
// are the user's own. A description that no pack reads is read through the translator's
// translation when it has one. A place without a folder here is left out. now: seconds since 1970.
SearchPlan rulesPlan(std::string_view text, IndexReader reader);
SearchPlan rulesPlan(std::string_view text, IndexReader reader, double now,
                     Translator& translator = Translator::shared());

// The derivational family of an English word, without the word itself; empty for a word holding
// anything but letters, or too short to have a stem.
std::vector<std::string> wordFamily(std::string_view word);

// The words a plan added beyond each group's own words, leaving out variants of words already taken.
std::vector<std::string> suggestedWords(const SearchPlan& plan);

}  // namespace AISearch
}  // namespace zarvo
