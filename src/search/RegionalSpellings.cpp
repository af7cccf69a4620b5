// British and American spellings of one word. Each candidate is exactly one change to the word;
// candidates are never fed back, so two changes never combine into a spelling nobody uses.

#include "search/RegionalSpellings.h"

#include <algorithm>

#include <optional>

namespace zarvo {

namespace RegionalSpellings {

// Built on first use and never freed, so a reference to it stays good even while other statics are
// destroyed at exit. Rows may overlap: haemorrhage matches both haemo and haemorrh, and
// regionalSpellings() drops the second, equal result.
const std::vector<InWordSpelling>& inWordSpellings() {
    static const auto& table = *new std::vector<InWordSpelling>{
        {"paediatr", "pediatr"},
        {"orthopaed", "orthoped"},
        {"encyclopaed", "encycloped"},
        {"gynaecolog", "gynecolog"},
        {"haemo", "hemo"},
        {"haemat", "hemat"},
        {"haemorrh", "hemorrh"},
        {"anaesth", "anesth"},
        {"oesoph", "esoph"},
        {"oestrog", "estrog"},
        {"diarrhoea", "diarrhea"},
        {"foetus", "fetus"},
        {"foetal", "fetal"},
        {"oedema", "edema"},
        {"leukaem", "leukem"},
        {"manoeuvr", "maneuver"},
        {"aluminium", "aluminum"},
        {"pyjama", "pajama"},
        {"jewellery", "jewelry"},
        {"artefact", "artifact"},
        {"sceptic", "skeptic"},
        {"mould", "mold"},
        {"plough", "plow"},
        {"cheque", "check"},
        {"kerb", "curb"},
        {"storey", "story"},
        {"enrol", "enroll"},
        {"instalment", "installment"},
        {"travell", "travel"},
        {"cancell", "cancel"},
        {"modell", "model"},
        {"labell", "label"},
        {"fuell", "fuel"},
        {"counsell", "counsel"},
        {"jewell", "jewel"},
        {"grey", "gray"},
        {"mum", "mom"},
        {"arse", "ass"},
    };
    return table;
}

// Both sides of a row are listed, because each row is tried in both directions and a side left out
// would be replaced anywhere in a word: ass would turn class into clarse, and story would turn
// history into historey.
const std::vector<std::string_view>& wholeWordOnly() {
    static const auto& set = *new std::vector<std::string_view>{
        "cheque", "check", "kerb", "curb",  "storey", "story",  "grey", "gray",  "mum",
        "mom",    "arse",  "ass",  "mould", "mold",   "plough", "plow", "enrol", "enroll",
    };
    return set;
}

const std::vector<std::string_view>& startOnly() {
    static const auto& set = *new std::vector<std::string_view>{
        "travell", "travel", "cancell", "cancel",   "modell",  "model",  "labell",
        "label",   "fuell",  "fuel",    "counsell", "counsel", "jewell", "jewel",
    };
    return set;
}

// The lengths count the whole word as given, in either direction: with 5 for our and or, colour
// and color both change while hour, of 4 bytes, does not. Inflected forms have rows of their own
// because an ending matches only at the very end, so colours is not reached through our.
const std::vector<EndingSpelling>& spellingPairs() {
    static const auto& table = *new std::vector<EndingSpelling>{
        {"ence", "ense", 7},    {"our", "or", 5},       {"ours", "ors", 6},     {"oured", "ored", 6},
        {"ouring", "oring", 7}, {"ourite", "orite", 8}, {"ourful", "orful", 8}, {"ise", "ize", 6},
        {"ised", "ized", 6},    {"ises", "izes", 6},    {"ising", "izing", 7},  {"isation", "ization", 8},
        {"yse", "yze", 6},      {"ysed", "yzed", 6},    {"tre", "ter", 5},      {"tres", "ters", 6},
        {"ogue", "og", 6},      {"amme", "am", 7},
    };
    return table;
}

}  // namespace RegionalSpellings

namespace {

bool contains(const std::vector<std::string_view>& set, std::string_view word) {
    return std::find(set.begin(), set.end(), word) != set.end();
}

// The stems of the start-only rows take only these endings, so that "travel" itself and
// "travelogue" are left alone.
bool isStemEnding(std::string_view rest) { return rest == "ed" || rest == "ing" || rest == "er" || rest == "ers"; }

// Which of the three rules applies depends on the list that holds `from`, not on the word. The two
// restricted rules return before the general search, so a piece they refuse is not looked for
// inside the word.
std::optional<std::string> inWordCandidate(std::string_view word, std::string_view from, std::string_view to) {
    if (contains(RegionalSpellings::wholeWordOnly(), from)) {
        if (word == from) return std::string(to);
        // The length test leaves room for just one byte after the piece: cheques, of 7 bytes,
        // becomes checks.
        if (word.size() == from.size() + 1 && word.starts_with(from) && word.back() == 's')
            return std::string(to) + "s";
        return std::nullopt;
    }
    if (contains(RegionalSpellings::startOnly(), from)) {
        // travelling is travell and ing, so it becomes traveling; for the piece travel the rest
        // would be ling, which is no stem ending.
        if (word.starts_with(from) && isStemEnding(word.substr(from.size())))
            return std::string(to) + std::string(word.substr(from.size()));
        return std::nullopt;
    }
    const size_t at = word.find(from);
    if (at == std::string_view::npos) return std::nullopt;
    // oesophagus holds esoph already: adding the o again would give ooesophagus.
    if (to.size() > from.size() && word.find(to) != std::string_view::npos) return std::nullopt;
    // Only the first occurrence changes: unsceptical holds sceptic at 2, and those 7 bytes give
    // unskeptical.
    std::string candidate(word);
    candidate.replace(at, from.size(), to);
    return candidate;
}

std::optional<std::string> endingCandidate(std::string_view word, std::string_view from, std::string_view to,
                                           size_t minimumLength) {
    if (!word.ends_with(from)) return std::nullopt;
    const std::string_view stem = word.substr(0, word.size() - from.size());
    // At least two bytes must stay before the ending: metre leaves me and becomes meter.
    if (stem.size() < 2 || word.size() < minimumLength) return std::nullopt;
    return std::string(stem) + std::string(to);
}

}  // namespace

std::vector<std::string> regionalSpellings(std::string_view word) {
    using namespace RegionalSpellings;
    std::vector<std::string> found;
    // An empty word passes this test too, but matches no row and so gives an empty list.
    if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return found;
    auto keep = [&](std::optional<std::string> candidate) {
        if (!candidate || *candidate == word) return;
        if (std::find(found.begin(), found.end(), *candidate) != found.end()) return;
        found.push_back(std::move(*candidate));
    };
    // Every row starts again from the word itself: anaesthetise gives anesthetise here and
    // anaesthetize from the endings below, but not anesthetize.
    for (const InWordSpelling& row : inWordSpellings()) {
        keep(inWordCandidate(word, row.british, row.american));
        keep(inWordCandidate(word, row.american, row.british));
    }
    for (const EndingSpelling& row : spellingPairs()) {
        keep(endingCandidate(word, row.british, row.american, row.minimumLength));
        keep(endingCandidate(word, row.american, row.british, row.minimumLength));
    }
    return found;
}

}  // namespace zarvo
