// The list of built-in packs and the common English words.

#include "languages/Languages.h"

namespace zarvo::Languages {

namespace {

// The built-in packs live for the whole run, so their shared pointers own nothing.
std::shared_ptr<const LanguagePack> unowned(const LanguagePack& pack) {
    return std::shared_ptr<const LanguagePack>(std::shared_ptr<const LanguagePack>(), &pack);
}

}  // namespace

const Packs& builtIn() {
    static const Packs& packs =
        *new Packs{unowned(spanish()), unowned(french()), unowned(portuguese()), unowned(italian()), unowned(german())};
    return packs;
}

const std::unordered_set<std::string>& englishWords() {
    static const std::unordered_set<std::string>& words = *new std::unordered_set<std::string>{
        "the",  "of", "from", "my", "for", "with", "and",   "an",    "in",    "on",     "to",    "that",   "this",
        "last", "at", "by",   "is", "was", "some", "about", "which", "where", "photos", "files", "folder",
    };
    return words;
}

}  // namespace zarvo::Languages
