/*
 * Scores a padded text against each pack and settles on one of them. detect calls rank for each
 * pack, drops those that give no rank, and keeps all that share the highest. Only a tie goes
 * further: recognised is asked first and preferred next, and either answers null when it cannot
 * decide, which leaves the first tied pack. Nothing is kept between calls.
 */
#include "languages/Detection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "languages/Rewriting.h"
#include "platform/LanguageRecognizer.h"
#include "platform/TextPieces.h"

namespace zarvo::Languages {

namespace {

// Whether " phrase " occurs in the padded text.
bool holdsPhrase(std::string_view text, std::string_view phrase) {
    // The search starts at 1 since a match needs a space before it, and moves on by one byte after
    // a match inside a longer word, so a later whole one is still found.
    for (size_t at = text.find(phrase, 1); at != std::string_view::npos; at = text.find(phrase, at + 1))
        if (text[at - 1] == ' ' && at + phrase.size() < text.size() && text[at + phrase.size()] == ' ') return true;
    return false;
}

// The recognizer's choice among equally ranked packs, when it is sure enough.
std::shared_ptr<const LanguagePack> recognised(std::string_view padded, const Packs& best) {
    std::vector<std::string> codes;
    for (const auto& pack : best) codes.push_back(pack->code);
    std::string plain(padded);
    std::erase(plain, '\x01');
    const auto guesses = LanguageRecognizer::installed().hypotheses(plain, codes, best.size());
    const LanguageRecognizer::Hypothesis* top = nullptr;
    for (const auto& guess : guesses)
        if (!top || guess.probability > top->probability) top = &guess;
    // Exactly 0.5 is not sure enough; null hands the tie on to preferred.
    if (!top || top->probability <= 0.5) return nullptr;
    for (const auto& pack : best)
        if (pack->code == top->language) return pack;
    return nullptr;
}

std::shared_ptr<const LanguagePack> preferred(const Packs& best) {
    for (const std::string& language : preferredLanguages()) {
        // Two letters are compared, so "pt-BR" finds the pack "pt"; the user's order outweighs
        // that of the packs.
        const std::string_view code = std::string_view(language).substr(0, 2);
        for (const auto& pack : best)
            if (pack->code == code) return pack;
    }
    return nullptr;
}

}  // namespace

std::optional<int> rank(std::string_view padded, const LanguagePack& pack) {
    const std::string text = splitElisions(padded, pack);
    const auto& english = englishWords();
    int own = 0;  // function and strong words
    int strong = 0;  // strong words, which so count twice
    int phrases = 0;
    int againstIt = 0;  // English words the pack does not claim
    int translated = 0;  // words of the pack's own whose English differs
    int known = 0;  // words and nouns the pack knows
    for (std::string_view token : splitAtSpaces(text)) {
        const std::string word(token);
        const bool function = pack.functionWords.contains(word);
        const bool isStrong = pack.strongWords.contains(word);
        const auto found = pack.words.find(word);
        const bool inWords = found != pack.words.end();
        const bool isEnglish = english.contains(word);
        if (function || isStrong) ++own;
        if (isStrong) ++strong;
        if (isEnglish && !function && !inWords) ++againstIt;
        if (inWords && found->second != word && !isEnglish && !function && !isStrong) ++translated;
        if (inWords || pack.nounPairs.contains(word)) ++known;
    }
    for (const auto& [phrase, meaning] : pack.phrases)
        if (holdsPhrase(text, phrase)) phrases += phrase.find(' ') != std::string::npos ? 2 : 1;
    if (translateAgo(text, pack) != text) phrases += 2;

    const int score = own + strong + phrases + translated;
    // One function word alone scores 1 and is refused, while one strong word scores 2 and passes
    // unless more English words stand against it. With neither, the phrases must give 2, so
    // translated words alone never suffice.
    if ((own + strong == 0 && phrases <= 1) || score <= 1 || score < againstIt) return std::nullopt;
    // A known word weighs half a point: score 3 with 1 known gives 7, score 2 with 4 known gives 8
    // and wins.
    return 2 * score + known;
}

std::shared_ptr<const LanguagePack> detect(std::string_view padded, const Packs& packs) {
    Packs best;
    int bestRank = 0;
    for (const auto& pack : packs) {
        const std::optional<int> packRank = rank(padded, *pack);
        if (!packRank) continue;
        if (best.empty() || *packRank > bestRank) {
            best.clear();
            bestRank = *packRank;
        }
        // Ranks 7, 9, 9 leave the last two, in the order of packs.
        if (*packRank == bestRank) best.push_back(pack);
    }
    if (best.size() <= 1) return best.empty() ? nullptr : best.front();
    if (auto pack = recognised(padded, best)) return pack;
    if (auto pack = preferred(best)) return pack;
    return best.front();
}

}  // namespace zarvo::Languages
