#pragma once
// Rewriting a description into English words by the pack that reads it, so that the description
// reader, which knows only English, can read it. Every text here is a normalised description padded
// with one space on each side: words and phrases are found as " word ".

#include <memory>
#include <string>
#include <string_view>

#include "languages/LanguagePack.h"
#include "languages/Languages.h"

namespace zarvo::Languages {

// " " U+0001 code " ": the prefix from which the reading pack is recovered later.
std::string languageMark(const LanguagePack& pack);

// The text unchanged when no pack of `packs` reads it; else the reading pack's mark followed by
// its phrases, "ago" expressions and words in English, single spaces between words and one at the
// end. Words the pack does not know stay as they are.
std::string toEnglish(std::string_view padded, const Packs& packs);

// The first pack whose language mark begins the text, or null.
std::shared_ptr<const LanguagePack> active(std::string_view text, const Packs& packs);

// Elided words split from the word they lean on: " l'annee " reads " l annee ".
std::string splitElisions(std::string_view padded, const LanguagePack& pack);

// The first "ago" expression with the word before the number and the first with the word after the
// unit, each rewritten as " <number> <unit> ago ": " hace tres dias " reads " three days ago ".
std::string translateAgo(std::string_view padded, const LanguagePack& pack);

}  // namespace zarvo::Languages
