/*
 * Turns a typed description into a search plan whose name groups also hold related words found in
 * the indexed names. The parser supplies the groups; a first counting pass then tests nicknames,
 * partners and word families, and a second tests close spellings for groups whose main word is
 * rare or short. Each pass queues its probes for all groups and walks the answers back in the same
 * order, so the queueing and reading loops must change together. The user's own words stay at the
 * front of each group and added ones follow, which is what suggestedWords later relies on to tell
 * them apart.
 */
#include "plansearch/RulesPlan.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include <unicode/uchar.h>

#include "describe/DescriptionParser.h"
#include "languages/WordTables.h"
#include "index/IndexReader.h"
#include "languages/LanguageStore.h"
#include "plansearch/PlanTables.h"
#include "plansearch/WordHits.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"
#include "search/Vocabulary.h"

namespace zarvo::AISearch {

namespace {

// Bound for counts that get compared with each other, those of plan words and close spellings.
// Words that need just one hit are probed with 1 instead.
constexpr int countStop = 2000;
constexpr int closeSpellingsAsked = 3;

using Group = std::vector<std::string>;

bool holds(const Group& group, const std::string& word) {
    return std::find(group.begin(), group.end(), word) != group.end();
}

// The words that may join one group, with what the pass over the names found for each.
struct Widening {
    size_t parsed = 0;  // the parser's words: the first probes of the group
    std::vector<std::string> nicknames;  // each needs a word-start hit
    std::vector<std::string> partners;  // partner, translated and family words: a whole-word hit
    size_t paired = 0;  // how many of them are partner and translated words
    // Index in the shared probe list where this group's run begins: parsed words, then nicknames,
    // then partners.
    size_t firstProbe = 0;
};

}  // namespace

std::vector<std::string> wordFamily(std::string_view word) {
    // Longer suffixes stand before the shorter ones they end with, so "ations" is tried before
    // "ions" and "s".
    static constexpr std::string_view suffixes[] = {
        "ations", "ation", "ments", "ment", "ances", "ance", "ancy", "ants", "ant", "ings", "ing",
        "ers",    "er",    "ed",    "ions", "ion",   "ists", "ist",  "ies",  "es",  "s",    "e",
    };
    static constexpr std::string_view endings[] = {
        "",   "s",     "ing",    "ings", "ant",   "ants", "ance", "er",  "ers",
        "ed", "ation", "ations", "ment", "ments", "ion",  "ions", "ist", "ists",
    };
    if (word.empty() || !isValidUtf8(word) || anyScalar(word, [](UChar32 c) { return !u_isalpha(c); })) return {};

    std::string_view stem = word;
    for (const std::string_view suffix : suffixes) {
        if (!word.ends_with(suffix)) continue;
        const std::string_view rest = word.substr(0, word.size() - suffix.size());
        // The rest must keep five characters, or four after a lone "e"; otherwise a shorter suffix
        // gets its turn. "payments" skips "ments", which would leave "pay", and loses "s" to give
        // "payment".
        if (characterCount(rest) > (suffix == "e" ? 3u : 4u)) {
            stem = rest;
            break;
        }
    }
    const size_t stemLength = characterCount(stem);
    const bool silentE = word.ends_with("e") && stem.size() + 1 == word.size();
    // Four characters are enough only when a final "e" was cut: "house" goes on with "hous", while
    // "note" keeps its "e", has no shorter stem and gets no family.
    if (stemLength < 4 || (stemLength == 4 && !silentE)) return {};

    std::vector<std::string> family;
    for (const std::string_view ending : endings) {
        std::string form(stem);
        const bool vowel = !ending.empty() && std::string_view("aeiou").find(ending.front()) != std::string_view::npos;
        // The cut "e" returns before a consonant or an empty ending: "invoice" gives "invoices"
        // but "invoicing". The empty ending rebuilds the word itself, which the check below drops.
        if (silentE && !vowel) form += 'e';
        form += ending;
        if (form != word) family.push_back(std::move(form));
    }
    return family;
}

std::vector<std::string> suggestedWords(const SearchPlan& plan) {
    std::vector<std::string> answer;
    if (!plan.own || plan.names.empty()) return answer;
    const auto& own = *plan.own;
    for (size_t g = 0; g < own.size() && g < plan.names.size(); ++g) {
        const Group& group = plan.names[g];
        // Clamping keeps a negative or oversized own count within the group, so the loop starts at
        // a valid index or does not run.
        const auto from = static_cast<size_t>(std::clamp<int64_t>(own[g], 0, static_cast<int64_t>(group.size())));
        for (size_t i = from; i < group.size(); ++i) {
            const std::vector<std::string> variants = DescriptionParser::variants(group[i]);
            const bool taken = std::any_of(answer.begin(), answer.end(), [&](const std::string& word) {
                return std::find(variants.begin(), variants.end(), word) != variants.end();
            });
            if (!taken) answer.push_back(group[i]);
        }
    }
    return answer;
}

SearchPlan rulesPlan(std::string_view text, IndexReader reader) {
    return rulesPlan(text, reader, static_cast<double>(std::time(nullptr)));
}

SearchPlan rulesPlan(std::string_view text, IndexReader reader, double now, Translator& translator) {
    const std::optional<Translator::Result> translation = translator.prepared(text);
    const Languages::WordPartners translated =
        translation ? Translator::pairs(*translation) : Languages::WordPartners{};
    SearchPlan plan = DescriptionParser::parse(text, translation, now);
    // A place with no folder here (iCloud Drive, or a folder this user lacks) would narrow nothing,
    // and its label would name a folder the results need not be in.
    if (plan.place && placePaths(*plan.place).empty()) plan.place.reset();
    // In a language that a pack reads, the English that the packs, the language files and My words
    // give for the user's words stands for what the user typed.
    const bool rewritten = DescriptionParser::readThroughPack(text);
    const auto vocabulary = Vocabulary::current(reader);
    const auto languages = LanguageStore::shared().snapshot();

    DescriptionParser::WordSet planWords;
    for (const Group& group : plan.names) planWords.insert(group.begin(), group.end());
    DescriptionParser::WordSet proper;
    if (plan.names_proper) proper.insert(plan.names_proper->begin(), plan.names_proper->end());
    // The word must be absent from the group as widened so far and from every group the parser
    // made, so widening cannot repeat a word the plan already had elsewhere.
    const auto isNew = [&](const Group& group, const std::string& word) {
        return !holds(group, word) && !planWords.contains(word);
    };

    // Everything the first pass asks about every group.
    std::vector<Widening> widenings(plan.names.size());
    std::vector<WordHits::Probe> probes;
    for (size_t g = 0; g < plan.names.size(); ++g) {
        const Group& group = plan.names[g];
        Widening& widening = widenings[g];
        widening.firstProbe = probes.size();
        widening.parsed = group.size();
        for (const std::string& word : group) probes.push_back({word, false, countStop});
        // An empty group has no main word to widen, but its firstProbe is already set and its run
        // is simply empty.
        if (group.empty()) continue;
        const std::string& main = group.front();
        // A name that is also an everyday word gets nicknames only if the parser marked it as a
        // proper name.
        if (!DescriptionParser::everydayWordNames().contains(main) || proper.contains(main)) {
            widening.nicknames = DescriptionParser::nicknames(main);
        }
        for (const Languages::WordPartners* partners : {&languages->pairs, &translated}) {
            if (const auto found = partners->find(main); found != partners->end()) {
                widening.partners.insert(widening.partners.end(), found->second.begin(), found->second.end());
            }
        }
        // Taken before the family words join the list, because only partners and translated words
        // may later count as the user's own.
        widening.paired = widening.partners.size();
        for (std::string& word : wordFamily(main)) widening.partners.push_back(std::move(word));
        for (const std::string& word : widening.nicknames) probes.push_back({word, false, 1});
        for (const std::string& word : widening.partners) probes.push_back({word, true, 1});
    }
    std::vector<int> hits;
    reader.read([&](const FileIndex& index) { hits = WordHits::count(index, probes); });

    std::vector<Group> groups = plan.names;
    std::vector<int64_t> own(groups.size(), 0);
    std::vector<int> groupHits(groups.size(), 0);
    for (size_t g = 0; g < groups.size(); ++g) {
        Group& group = groups[g];
        const Widening& widening = widenings[g];
        size_t probe = widening.firstProbe;
        for (size_t i = 0; i < widening.parsed; ++i) groupHits[g] += hits[probe++];
        for (const std::string& word : widening.nicknames) {
            // The hit is read first so that the probe index advances even for a rejected word.
            // With the two tests swapped, a duplicate would shift every later answer in the group.
            if (hits[probe++] >= 1 && isNew(group, word)) group.push_back(word);
        }
        own[g] = static_cast<int64_t>(group.size());
        for (size_t i = 0; i < widening.partners.size(); ++i) {
            if (hits[probe++] >= 1 && isNew(group, widening.partners[i])) group.push_back(widening.partners[i]);
            // For a rewritten description the own boundary moves past the partners just handled,
            // before any family word is added. With two parsed words, one nickname and one partner
            // kept, it goes from 3 to 4.
            if (rewritten && i + 1 == widening.paired) own[g] = static_cast<int64_t>(group.size());
        }
    }

    // Close spellings, for short or rare main words, in a second pass.
    std::vector<std::vector<std::string>> spellings(groups.size());
    std::vector<WordHits::Probe> spellingProbes;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].empty()) continue;
        const std::string& main = groups[g].front();
        const bool common = groupHits[g] >= 3;
        // A main word with fewer than three group hits always gets spellings. A commoner one gets
        // them only if it is under six characters and not in the dictionary.
        if (common && (characterCount(main) >= 6 || dictionaryWords().contains(main))) continue;
        for (const std::string& variant : vocabulary->variants(main, closeSpellingsAsked)) {
            // Repaired before the duplicate test, so the text compared, probed and stored is the
            // same.
            std::string spelling = repairedUtf8(variant);
            if (!isNew(groups[g], spelling)) continue;
            spellingProbes.push_back({spelling, false, countStop});
            spellings[g].push_back(std::move(spelling));
        }
    }
    std::vector<int> spellingHits;
    if (!spellingProbes.empty()) {
        spellingHits = reader.read([&](const FileIndex& index) { return WordHits::count(index, spellingProbes); });
    }
    size_t probe = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        // A spelling must clearly outnumber the group's parsed words: 40 hits ask for 80, and none
        // still ask for 10.
        const int threshold = std::max(10, 2 * groupHits[g]);
        bool appended = false;
        std::optional<std::string> fallback;
        for (const std::string& spelling : spellings[g]) {
            // Groups passed over above have no spellings and consume no answers, which keeps the
            // index aligned.
            const int count = spellingHits[probe++];
            if (count >= threshold) {
                groups[g].push_back(spelling);
                appended = true;
            } else if (!fallback && count >= 1) {
                fallback = spelling;
            }
        }
        // When the parsed words hit nothing and no spelling reached the threshold, the first one
        // with any hit is taken. Counts of 4 and 7 add the first; 4 and 12 add only the second.
        // Spellings never raise the own count.
        if (!appended && groupHits[g] == 0 && fallback) groups[g].push_back(*fallback);
    }

    plan.names = std::move(groups);
    plan.own = std::move(own);
    return plan;
}

}  // namespace zarvo::AISearch
