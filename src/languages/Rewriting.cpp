// Rewriting into English. Pack entries are matched as plain text, never put into a pattern, so that
// an entry from a user's language file cannot change what is matched or what replaces it.

#include "languages/Rewriting.h"

#include <algorithm>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "languages/Detection.h"
#include "platform/TextPieces.h"

namespace zarvo::Languages {

namespace {

// One place of an "ago" expression: one of a list of words, or also any run of decimal digits.
struct Slot {
    std::vector<std::string_view> words;
    bool digits = false;
};

template <class Map>
Slot keysOf(const Map& map, bool digits) {
    Slot slot{{}, digits};
    for (const auto& entry : map) slot.words.emplace_back(entry.first);
    // The order among keys is free; longest first makes it the same on every run.
    std::sort(slot.words.begin(), slot.words.end(), [](std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    return slot;
}

// The bytes of the run of decimal digits (of any script) that starts at `at`.
size_t digitsAt(std::string_view text, size_t at) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto i = static_cast<int32_t>(at);
    while (i < length) {
        int32_t next = i;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) break;
        i = next;
    }
    return static_cast<size_t>(i) - at;
}

// Matches the slots from `slot` on, each after a space, and a final space, with text[at] the first
// of those spaces. Alternatives are tried in order and a later one is tried when the rest fails, as
// an alternation would be. Returns the end of the match (after the final space) or npos.
size_t matchSlots(std::string_view text, size_t at, const std::vector<Slot>& slots, size_t slot,
                  std::vector<std::string_view>& pieces) {
    if (at >= text.size() || text[at] != ' ') return std::string_view::npos;
    if (slot == slots.size()) return at + 1;
    const size_t start = at + 1;
    auto rest = [&](size_t length) {
        pieces[slot] = text.substr(start, length);
        return matchSlots(text, start + length, slots, slot + 1, pieces);
    };
    for (std::string_view word : slots[slot].words) {
        if (text.substr(start, word.size()) != word) continue;
        if (size_t end = rest(word.size()); end != std::string_view::npos) return end;
    }
    if (slots[slot].digits)
        if (size_t length = digitsAt(text, start); length > 0) return rest(length);
    return std::string_view::npos;
}

template <class Map>
std::string_view englishOf(const Map& map, std::string_view word) {
    auto found = map.find(std::string(word));
    return found == map.end() ? word : std::string_view(found->second);
}

// Rewrites the first match of the slots as " <number> <unit> ago ", spliced in as plain text.
void rewriteFirstAgo(std::string& text, const std::vector<Slot>& slots, size_t numberSlot, size_t unitSlot,
                     const LanguagePack& pack) {
    std::vector<std::string_view> pieces(slots.size());
    for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 1)) {
        const size_t end = matchSlots(text, at, slots, 0, pieces);
        if (end == std::string_view::npos) continue;
        std::string english = " ";
        english.append(englishOf(pack.numbers, pieces[numberSlot]));
        english += ' ';
        english.append(englishOf(pack.units, pieces[unitSlot]));
        english += " ago ";
        text.replace(at, end - at, english);
        return;
    }
}

}  // namespace

std::string languageMark(const LanguagePack& pack) { return " " + pack.markWord() + " "; }

std::string splitElisions(std::string_view padded, const LanguagePack& pack) {
    std::string text(padded);
    if (pack.elisions.empty()) return text;
    // Only an elision that follows a space counts, and the apostrophe a match turns into a space does
    // not start another match: " l'l'x " reads " l l'x ".
    size_t at = text.find(' ');
    while (at != std::string::npos) {
        size_t next = at + 1;
        for (const std::string& elision : pack.elisions) {
            const size_t apostrophe = at + 1 + elision.size();
            if (apostrophe < text.size() && text[apostrophe] == '\'' &&
                text.compare(at + 1, elision.size(), elision) == 0) {
                text[apostrophe] = ' ';
                next = apostrophe + 1;
                break;
            }
        }
        at = text.find(' ', next);
    }
    return text;
}

std::string translateAgo(std::string_view padded, const LanguagePack& pack) {
    std::string text(padded);
    if (pack.agoBefore.empty() && pack.agoAfter.empty()) return text;
    const Slot numbers = keysOf(pack.numbers, true);
    const Slot units = keysOf(pack.units, false);
    if (!pack.agoBefore.empty())
        rewriteFirstAgo(text, {Slot{{pack.agoBefore.begin(), pack.agoBefore.end()}}, numbers, units}, 1, 2, pack);
    if (!pack.agoAfter.empty())
        rewriteFirstAgo(text, {numbers, units, Slot{{pack.agoAfter.begin(), pack.agoAfter.end()}}}, 0, 1, pack);
    return text;
}

std::string toEnglish(std::string_view padded, const Packs& packs) {
    const std::shared_ptr<const LanguagePack> pack = detect(padded, packs);
    if (!pack) return std::string(padded);

    std::string text = splitElisions(padded, *pack);

    // Longest phrase first, so that "de la semana pasada" is read before "la semana pasada"; phrases
    // of equal length keep the pack's order.
    std::vector<std::pair<size_t, const std::pair<std::string, std::string>*>> phrases;
    phrases.reserve(pack->phrases.size());
    for (const auto& phrase : pack->phrases) phrases.emplace_back(characterCount(phrase.first), &phrase);
    std::stable_sort(phrases.begin(), phrases.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [length, phrase] : phrases)
        replaceAll(text, " " + phrase->first + " ", " " + phrase->second + " ");

    text = translateAgo(text, *pack);

    // A word whose English is empty (a language file may say so) leaves nothing, not a double blank.
    std::string out = languageMark(*pack);
    for (std::string_view word : splitAtSpaces(text)) {
        const std::string_view english = englishOf(pack->words, word);
        if (english.empty()) continue;
        out.append(english);
        out += ' ';
    }
    return out;
}

std::shared_ptr<const LanguagePack> active(std::string_view text, const Packs& packs) {
    for (const auto& pack : packs)
        if (text.starts_with(languageMark(*pack))) return pack;
    return nullptr;
}

}  // namespace zarvo::Languages
