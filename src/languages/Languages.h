#pragma once
// The language packs built into the program, and the common English words that count against a
// pack. Each is built on first use and never destroyed, so that worker threads still reading a
// pack at exit never meet a destroyed one; after that they are shared read-only by every thread.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "languages/LanguagePack.h"

namespace zarvo::Languages {

// Packs in the order in which descriptions are scored against them.
using Packs = std::vector<std::shared_ptr<const LanguagePack>>;

const LanguagePack& spanish();
const LanguagePack& french();
const LanguagePack& portuguese();
const LanguagePack& italian();
const LanguagePack& german();

// The five packs above in the order es, fr, pt, it, de; the first of equally good packs wins.
const Packs& builtIn();

// "the", "of", "from" and the like: English evidence against a pack.
const std::unordered_set<std::string>& englishWords();

}  // namespace zarvo::Languages
