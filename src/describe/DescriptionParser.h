#pragma once
// The description reader: reads a plain-language description ("the pdf I downloaded this morning")
// into a search plan by fixed rules, and the normalising of text and words that the whole
// description side shares. Stateless; every function may run on any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "describe/SearchPlan.h"
#include "describe/TimePhrases.h"
#include "describe/WordTables.h"
#include "languages/LanguagePack.h"
#include "languages/Translator.h"

namespace zarvo::DescriptionParser {

// Lower case, accents folded, U+2019 as "'", sharp s as "ss", every character other than a letter,
// a number, "'" and the space turned into a break, words of scripts written without spaces split
// apart, single spaces and no blank at either end.
std::string normalise(std::string_view text);

// True when the text holds Hiragana, Katakana, CJK ideographs or Thai.
bool isUnspaced(std::string_view text);

// A normalised word's name group: the word, one singular or plural form, and its regional spellings.
std::vector<std::string> variants(std::string_view word);

// How a parse reaches the language packs: the English rewrite of a padded, normalised description,
// and the pack whose language mark begins a rewritten text (null for none).
struct PackAccess {
    std::function<std::string(const std::string& padded)> toEnglish;
    std::function<std::shared_ptr<const LanguagePack>(const std::string& text)> active;
};

// The program's own language packs.
const PackAccess& installedPacks();

// now: the moment of the search, in seconds since 1970. Any text, also an empty one or one that is
// not valid UTF-8, gives a plan.
SearchPlan parse(std::string_view description, double now, const PackAccess& packs = installedPacks());

// Reads the English of a translation, then takes the name groups from the user's own words; without
// a translation, the same as parse(description, now).
SearchPlan parse(std::string_view description, const std::optional<Translator::Result>& translation,
                 double now);

}  // namespace zarvo::DescriptionParser
