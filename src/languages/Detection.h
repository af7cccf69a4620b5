#pragma once
// Which language pack, if any, reads a description. A pack earns points for its own words, phrases
// and "ago" expressions and loses to English evidence; ties go to the system's language recognizer,
// then to the user's preferred languages, then to the earlier pack. Texts are normalised and padded
// with one space on each side.

#include <memory>
#include <optional>
#include <string_view>

#include "languages/LanguagePack.h"
#include "languages/Languages.h"

namespace zarvo::Languages {

// The pack's rank for the text, or none when the text gives too little evidence for it.
std::optional<int> rank(std::string_view padded, const LanguagePack& pack);

// The best-ranked pack of `packs` for the text, or null when none reads it (the text is English).
std::shared_ptr<const LanguagePack> detect(std::string_view padded, const Packs& packs);

}  // namespace zarvo::Languages
