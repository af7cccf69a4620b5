#pragma once
// The system's translation of descriptions in languages that no pack reads.

#include <string>
#include <vector>

namespace zarvo::Translator {

// One translated description.
struct Result {
    // The source language as the recogniser names it ("nl", "ja", "zh-Hans").
    std::string language;
    // The English of the whole description, exactly as the translation gave it.
    std::string english;
    // The description's words: the normalised description split at spaces.
    std::vector<std::string> tokens;
    // Position by position, the English of each token alone, folded to lower case.
    std::vector<std::string> wordEnglish;
};

}  // namespace zarvo::Translator
