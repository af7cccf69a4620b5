#pragma once
// The word tables by which descriptions in one language other than English are recognised and
// rewritten into English words. A plain value: built once, never changed, copied freely between
// threads. Every word and phrase is stored normalised (lower case, accents folded, single spaces).

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zarvo {

struct LanguagePack {
    // 2 or 3 lower-case ASCII letters, such as "es".
    std::string code;
    // Short, frequent words: evidence for the language, never name words.
    std::unordered_set<std::string> functionWords;
    // Words that show this language and not its neighbours.
    std::unordered_set<std::string> strongWords;
    // Further words that are never name words (search verbs, "file", fillers).
    std::unordered_set<std::string> otherStopWords;
    // Elided words split off before their apostrophe ("l" of "l'annee").
    std::vector<std::string> elisions;
    // Phrases and their English, applied longest first.
    std::vector<std::pair<std::string, std::string>> phrases;
    std::unordered_map<std::string, std::string> words;
    // The words for "ago" before the number and unit, and after the unit.
    std::vector<std::string> agoBefore;
    std::vector<std::string> agoAfter;
    std::unordered_map<std::string, std::string> numbers;
    std::unordered_map<std::string, std::string> units;
    // Everyday nouns and the English nouns that mean the same.
    std::unordered_map<std::string, std::vector<std::string>> nounPairs;
    // The main noun comes before its qualifiers.
    bool mainWordFirst = false;
    // Every noun is capitalised, so capitals do not mark proper names.
    bool capitalisesNouns = false;

    // The word that the language mark leaves in a rewritten description: U+0001 and the code.
    std::string markWord() const { return "\x01" + code; }

    // Every word that is never a name word in this language, the mark word included.
    std::unordered_set<std::string> stopWords() const {
        std::unordered_set<std::string> all(functionWords);
        all.insert(strongWords.begin(), strongWords.end());
        all.insert(otherStopWords.begin(), otherStopWords.end());
        all.insert(markWord());
        return all;
    }

    // Whether the word is one of stopWords(), without building that set.
    bool isStopWord(const std::string& word) const {
        return functionWords.contains(word) || strongWords.contains(word) || otherStopWords.contains(word) ||
               word == markWord();
    }
};

}  // namespace zarvo
