#pragma once
// The description reader: reads a plain-language description ("the pdf I downloaded this morning")
// into a search plan by fixed rules, and the name groups of words that the whole description side
// shares. Stateless; every function may run on any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "describe/SearchPlan.h"
#include "describe/TimePhrases.h"
#include "languages/WordTables.h"
#include "languages/LanguagePack.h"
#include "languages/Languages.h"
#include "languages/Translator.h"
#include "platform/TextNormalise.h"

namespace zarvo::DescriptionParser {

// Normalising lives in the platform text layer so that the language packs, below this reader, use
// the same form; these are the reader's names for it.
using zarvo::isUnspaced;
using zarvo::normalise;

// A normalised word's name group: the word, one singular or plural form, and its regional spellings.
std::vector<std::string> variants(std::string_view word);

// How a parse reaches the language packs: the packs in force, taken once for each parse, so that the
// English rewrite and the steps that read the rewriting pack's words and flags see the same packs.
struct PackAccess {
    std::function<Languages::Packs()> packs;
};

// The packs of the language store: the built-in ones and the user's language files.
const PackAccess& installedPacks();

// now: the moment of the search, in seconds since 1970. Any text, also an empty one or one that is
// not valid UTF-8, gives a plan.
SearchPlan parse(std::string_view description, double now, const PackAccess& access = installedPacks());

// Whether a language pack reads the description, so that parse() reads it rewritten into English.
bool readThroughPack(std::string_view description, const PackAccess& access = installedPacks());

// Reads the English of a translation, then takes the name groups from the user's own words; without
// a translation, the same as parse(description, now).
SearchPlan parse(std::string_view description, const std::optional<Translator::Result>& translation, double now);

}  // namespace zarvo::DescriptionParser
