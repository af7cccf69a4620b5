/*
 * Builds the table that links a word with its partners in the other language, and reads the user's
 * own word pairs from text. The table takes the noun pairs of the packs first and the user's pairs
 * after them, and enters both in each direction, so a lookup works from either word. The reader
 * gives each pair in one direction only, together with a message for each line it cannot fully
 * use.
 */
#include "languages/WordPartners.h"

#include <algorithm>
#include <string_view>

#include "languages/LanguageStore.h"
#include "platform/TextNormalise.h"
#include "platform/TextPieces.h"

namespace zarvo {

namespace Languages {

namespace {

// Keeps partners in the order they arrive and drops repeats. Equal words are turned away before
// the map is touched, so they leave no empty entry behind.
void add(WordPartners& partners, const std::string& word, const std::string& partner) {
    if (word == partner) return;
    std::vector<std::string>& list = partners[word];
    if (std::find(list.begin(), list.end(), partner) == list.end()) list.push_back(partner);
}

}  // namespace

WordPartners buildPairs(const Packs& packs, const std::vector<WordPair>& mine) {
    WordPartners partners;
    for (const auto& pack : packs) {
        // The noun table is a hash map; its own order would change with the standard library.
        std::vector<const std::string*> nouns;
        nouns.reserve(pack->nounPairs.size());
        for (const auto& entry : pack->nounPairs) nouns.push_back(&entry.first);
        // Compares the words, not their addresses. The order shows in shared partners: "licence"
        // gets "carnet" before "licencia".
        std::sort(nouns.begin(), nouns.end(), [](const auto* a, const auto* b) { return *a < *b; });
        for (const std::string* noun : nouns)
            for (const std::string& english : pack->nounPairs.at(*noun)) {
                add(partners, *noun, english);
                add(partners, english, *noun);
            }
    }
    for (const auto& [a, b] : mine) {
        add(partners, a, b);
        add(partners, b, a);
    }
    return partners;
}

}  // namespace Languages

namespace {

// The pieces of a side of a line: split at commas, normalised, empty results dropped.
std::vector<std::string> sideWords(std::string_view side) {
    std::vector<std::string> words;
    size_t start = 0;
    // The `<=` lets the last piece end the loop: with "a,b" the start goes 0, 2, 4 and stops past
    // the size of 3. A trailing comma gives one empty piece, which is dropped.
    while (start <= side.size()) {
        size_t comma = side.find(',', start);
        if (comma == std::string_view::npos) comma = side.size();
        std::string word = normalise(side.substr(start, comma - start));
        if (!word.empty()) words.push_back(std::move(word));
        start = comma + 1;
    }
    return words;
}

bool hasSpace(const std::string& word) { return word.find(' ') != std::string::npos; }

}  // namespace

LanguageStore::MyWords LanguageStore::myWordPairs(std::string_view text) {
    MyWords out;
    size_t number = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Counted before blank lines and comments are skipped, so a message names the line as the
        // user sees it.
        ++number;
        // A carriage return is trimmed too, so text written with CRLF line ends reads the same.
        const std::string_view line = stripped(text.substr(start, end - start), " \t\r");
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;

        const std::string prefix = "My words, line " + std::to_string(number) + ": ";
        const size_t equals = line.find('=');
        // The line is already trimmed, so these tests catch a missing side. Only the first "="
        // divides the line.
        if (equals == std::string_view::npos || equals == 0 || equals + 1 == line.size()) {
            out.problems.push_back(prefix +
                                   "put \u201c=\u201d between the words, as in \u201crego = registration\u201d.");
            continue;
        }
        const std::vector<std::string> left = sideWords(line.substr(0, equals));
        const std::vector<std::string> right = sideWords(line.substr(equals + 1));
        if (std::any_of(left.begin(), left.end(), hasSpace) || std::any_of(right.begin(), right.end(), hasSpace))
            out.problems.push_back(prefix + "use one word on each side; Zarvo matches single words in file names.");
        // Pairs each left word with each right one, so "a, b = c, d" gives four pairs. Pieces with
        // a space are skipped one by one, and the rest of a reported line still counts.
        for (const std::string& a : left) {
            if (hasSpace(a)) continue;
            for (const std::string& b : right)
                if (!hasSpace(b) && a != b) out.pairs.emplace_back(a, b);
        }
    }
    return out;
}

}  // namespace zarvo
