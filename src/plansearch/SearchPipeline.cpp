#include "plansearch/SearchPipeline.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "index/WordHolders.h"
#include "plansearch/WordHits.h"
#include "platform/FormatCount.h"
#include "platform/TextPieces.h"
#include "search/CloseMatches.h"
#include "search/ContentAnswers.h"
#include "search/ContentReader.h"
#include "search/QueryFilters.h"
#include "search/SearchEngine.h"
#include "search/Spotlight.h"
#include "search/Vocabulary.h"

namespace zarvo::SearchPipeline {

namespace {

constexpr int kSpotlightLimit = 5000;
constexpr size_t kReaderSkippedAbove = 300;
constexpr int kReaderLimit = 4000;
constexpr double kReaderBudgetSeconds = 8.0;
constexpr size_t kFuzzyAtMost = 9;
constexpr int kWordCountStop = 1000;
constexpr int kRareWordCount = 30;
constexpr int kVariantsPerWord = 6;
constexpr size_t kReadingPaths = 40;
constexpr size_t kReadingAlternatives = 3;

bool isLetter(unsigned char c) { return c >= 'a' && c <= 'z'; }

// Every word occurs in the name at a word start: the start of the name or after a byte that is not
// a to z.
bool holdsEveryWordAtStart(std::string_view name, const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        bool found = false;
        for (size_t at = name.find(word); at != std::string_view::npos; at = name.find(word, at + 1)) {
            if (at == 0 || !isLetter(static_cast<unsigned char>(name[at - 1]))) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

std::string alternativesText(const std::vector<std::string>& alternatives) {
    if (alternatives.size() == 1) return alternatives.front();
    std::string text;
    for (size_t i = 0; i + 1 < alternatives.size(); ++i) {
        if (i) text += ", ";
        text += alternatives[i];
    }
    return text + " or " + alternatives.back();
}

// "“typed” as a or b" for each group whose alternatives occur in the paths of the new results;
// `pathsHolding(group, member)` tells in how many of those paths the member of that group occurs.
std::vector<std::string> readings(const std::vector<std::vector<std::string>>& groups,
                                  const std::function<size_t(size_t, size_t)>& pathsHolding) {
    std::vector<std::string> result;
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto& group = groups[g];
        if (group.size() < 2) continue;
        std::vector<std::pair<std::string, size_t>> counted;
        size_t best = 0;
        for (size_t i = 1; i < group.size(); ++i) {
            const size_t count = pathsHolding(g, i);
            counted.emplace_back(group[i], count);
            best = std::max(best, count);
        }
        std::vector<std::pair<std::string, size_t>> kept;
        for (const auto& entry : counted) {
            if (entry.second >= 1 && entry.second * 5 >= best) kept.push_back(entry);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        if (kept.size() > kReadingAlternatives) kept.resize(kReadingAlternatives);
        if (kept.empty()) continue;
        std::vector<std::string> names;
        for (const auto& entry : kept) names.push_back(entry.first);
        result.push_back("\u201C" + group.front() + "\u201D as " + alternativesText(names));
    }
    return result;
}

// Whether the paths of any close matches hold, of each group, exactly the alternatives that some name
// holds, so that their readings need none of those paths: the typed word is in no name and at most one
// alternative is. Every close match holds a member of each group in its name or its folder's path,
// and a member that is no name's part is in no path, unless it could span names.
bool readingsKnownFromNames(const std::vector<std::vector<std::string>>& groups,
                            const SearchEngine::HeldMembers& held) {
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].size() < 2) continue;
        if (held[g][0]) return false;
        for (const std::string& member : groups[g]) {
            if (member.empty() || member.find_first_of(std::string_view("/\0", 2)) != std::string::npos) return false;
        }
        if (std::count(held[g].begin() + 1, held[g].end(), true) > 1) return false;
    }
    return true;
}

// The ordered first ids, then the other ids of `all` as they stand.
std::vector<int32_t> firstInOrder(const std::vector<int32_t>& all, std::vector<int32_t> first) {
    std::vector<int32_t> taken = first;
    std::sort(taken.begin(), taken.end());
    first.reserve(all.size());
    // A scan's ids come ascending: one walk through both lists then, not a search for each id.
    if (std::is_sorted(all.begin(), all.end())) {
        auto next = taken.begin();
        for (const int32_t id : all) {
            while (next != taken.end() && *next < id) ++next;
            if (next == taken.end() || *next != id) first.push_back(id);
        }
        return first;
    }
    for (const int32_t id : all) {
        if (!std::binary_search(taken.begin(), taken.end(), id)) first.push_back(id);
    }
    return first;
}

// The names found, with close matches for mistyped words when few names matched; past the first
// `inOrder`, close matches in no particular order.
Fresh<SearchResult> withCloseMatches(const SearchQuery& query, const std::optional<SortDescriptor>& sort,
                                     IndexReader reader, const StopToken& cancelled, std::vector<int32_t> ids,
                                     std::optional<std::string> hint, size_t inOrder) {
    const auto plainWords = query.plainWords();
    if (query.content || !plainWords || sort || ids.size() > kFuzzyAtMost) return SearchResult{ids, hint};

    // Building the vocabulary reads every name: not for words that no vocabulary word is close to.
    const bool variantsPossible = std::any_of(plainWords->begin(), plainWords->end(), [](const std::string& word) {
        return Vocabulary::mayHaveVariants(word);
    });
    const auto vocabulary = variantsPossible ? Vocabulary::current(reader) : nullptr;
    if (cancelled.stopRequested()) return stale;

    // The variants each word would get; only when some word has one do the counts decide.
    const auto otherSpellings = query.otherSpellings();
    std::vector<std::vector<std::string>> others, variants;
    bool anyVariant = false;
    for (size_t i = 0; i < plainWords->size(); ++i) {
        const std::string& word = (*plainWords)[i];
        others.push_back(i < otherSpellings.size() ? otherSpellings[i] : std::vector<std::string>{});
        std::vector<std::string>& kept = variants.emplace_back();
        if (!vocabulary) continue;
        for (std::string& variant : vocabulary->variants(word, kVariantsPerWord)) {
            if (variant != word && std::find(others[i].begin(), others[i].end(), variant) == others[i].end()) {
                kept.push_back(std::move(variant));
            }
        }
        anyVariant = anyVariant || !kept.empty();
    }
    // A lone word that found nothing takes its variants whatever its count: a pass over every name
    // would not change them.
    std::vector<int> counts(plainWords->size(), 0);
    if (anyVariant && !(plainWords->size() == 1 && ids.empty())) {
        reader.read([&](const FileIndex& index) {
            // A word that the saved file's note finds at the start of no word counts none, without a
            // pass over every name.
            const WordHolders* holders = index.mappedNames ? index.mappedNames->wordHolders.get() : nullptr;
            std::vector<WordHits::Probe> probes;
            std::vector<size_t> probed;
            for (size_t i = 0; i < plainWords->size(); ++i) {
                const std::string& word = (*plainWords)[i];
                if (holders && WordHolders::withinOneWord(word) && !holders->someWordBeginsWith(word)) continue;
                probes.push_back({word, false, kWordCountStop});
                probed.push_back(i);
            }
            if (probes.empty()) return;
            const std::vector<int> found = WordHits::count(index, probes);
            for (size_t p = 0; p < probed.size(); ++p) counts[probed[p]] = found[p];
        });
    }
    const int least = counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end());
    std::vector<std::vector<std::string>> groups;
    for (size_t i = 0; i < plainWords->size(); ++i) {
        std::vector<std::string> group{(*plainWords)[i]};
        group.insert(group.end(), others[i].begin(), others[i].end());
        if (counts[i] < kRareWordCount || (ids.empty() && counts[i] == least)) {
            group.insert(group.end(), variants[i].begin(), variants[i].end());
        }
        groups.push_back(std::move(group));
    }
    if (groups.empty() || (groups.size() == 1 && groups.front().size() == 1)) return SearchResult{ids, hint};

    // An answer that needs no order takes the close matches unranked when their readings are known
    // without the paths of the first of them.
    std::optional<SearchEngine::HeldMembers> heldByNames;
    const auto orderless = [&](const SearchEngine::HeldMembers& held) {
        if (inOrder == 0 && readingsKnownFromNames(groups, held)) heldByNames = held;
        return heldByNames.has_value();
    };
    std::vector<int32_t> added;
    const bool matched = reader.read([&](const FileIndex& index) {
        const QueryFilters filters(query, index);
        // The hint reads the first close matches that were not found already.
        const size_t placed = std::max(inOrder, kReadingPaths);
        auto close =
            SearchEngine::closeMatches(groups, index, filters, cancelled, static_cast<uint32_t>(std::time(nullptr)),
                                       placed > SIZE_MAX - ids.size() ? SIZE_MAX : placed + ids.size(), orderless);
        if (!close) return false;
        added = std::move(*close);
        const std::unordered_set<int32_t> found(ids.begin(), ids.end());
        if (!found.empty()) std::erase_if(added, [&](int32_t id) { return found.count(id) != 0; });
        return true;
    });
    if (!matched) return stale;
    if (added.empty()) return SearchResult{ids, hint};

    std::vector<std::string> read;
    if (heldByNames) {
        read = readings(
            groups, [&](size_t group, size_t member) { return (*heldByNames)[group][member] ? size_t{1} : size_t{0}; });
    } else {
        std::vector<std::string> paths;
        reader.read([&](const FileIndex& index) {
            for (size_t i = 0; i < std::min(added.size(), kReadingPaths); ++i)
                paths.push_back(index.lowerPath(added[i]));
        });
        read = readings(groups, [&](size_t group, size_t member) {
            return static_cast<size_t>(std::count_if(paths.begin(), paths.end(), [&](const std::string& path) {
                return path.find(groups[group][member]) != std::string::npos;
            }));
        });
    }
    std::string newHint = ids.empty() ? "No exact matches \u00B7 Close matches" : "Close matches included";
    newHint += read.empty() ? " \u00B7 Folder names included" : " \u00B7 Reading " + joined(read, " and ");
    if (heldByNames) {
        if (ids.empty()) return SearchResult{std::move(added), newHint};
        ids.insert(ids.end(), added.begin(), added.end());
        return SearchResult{std::move(ids), newHint};
    }

    std::vector<int32_t> ordered;
    ordered.reserve(ids.size() + added.size());
    reader.read([&](const FileIndex& index) {
        const auto noisy = [&](int32_t id) { return (index.flags[static_cast<size_t>(id)] & EntryFlag::noisy) != 0; };
        const auto strong = [&](int32_t id) {
            return !noisy(id) && holdsEveryWordAtStart(index.lowerName(id), *plainWords);
        };
        for (const int32_t id : ids)
            if (strong(id)) ordered.push_back(id);
        for (const int32_t id : added)
            if (!noisy(id)) ordered.push_back(id);
        for (const int32_t id : ids)
            if (!strong(id)) ordered.push_back(id);
        for (const int32_t id : added)
            if (noisy(id)) ordered.push_back(id);
    });
    return SearchResult{ordered, newHint};
}

}  // namespace

Fresh<SearchResult> search(const SearchQuery& query, const std::optional<SortDescriptor>& sort, IndexReader reader,
                           const StopToken& cancelled, Order order, size_t enough, size_t inOrder,
                           ContentAnswers* answers) {
    std::optional<std::string> hint;

    // Content candidates: the text search first, then the content reader over the name candidates.
    std::optional<std::vector<int32_t>> contentHits;
    if (query.content) {
        const auto ask = [&] { return SearchEngine::spotlight(*query.content, kSpotlightLimit, reader); };
        std::vector<std::string> asked;
        if (!answers) asked = ask();
        const std::vector<std::string>& paths = answers ? answers->systemPaths(*query.content, ask) : asked;
        if (cancelled.stopRequested()) return stale;
        std::vector<int32_t> hits;
        std::unordered_set<int32_t> seen;
        std::vector<int32_t> candidates;
        const bool searched = reader.read([&](const FileIndex& index) {
            for (const std::string& path : paths) {
                if (auto id = index.lookup(path); id && seen.insert(*id).second) hits.push_back(*id);
            }
            auto all = SearchEngine::run(query, index, std::nullopt, cancelled);
            if (!all) return false;
            candidates = std::move(*all);
            return true;
        });
        if (!searched) return stale;
        const bool systemFound = !hits.empty();
        if (!(systemFound && candidates.size() > kReaderSkippedAbove)) {
            const auto read = ContentReader::search(*query.content, candidates, reader, kReaderLimit,
                                                    kReaderBudgetSeconds, cancelled, systemClock(), answers);
            if (cancelled.stopRequested()) return stale;
            if (!systemFound && read.read >= 1) hint = "Searched inside " + formatCount(read.read) + " files directly";
            for (const int32_t id : read.hits) {
                if (seen.insert(id).second) hits.push_back(id);
            }
        }
        contentHits = std::move(hits);
    }

    // Names and their order.
    std::vector<int32_t> ids;
    const auto putInOrder = [&](const FileIndex& index, std::vector<int32_t> found) {
        if (order == Order::unordered) {
            ids = std::move(found);
        } else if (sort && sort->key) {
            ids = SearchEngine::sort(found, *sort->key, sort->ascending, index);
        } else if ((!query.content || query.primarySpellings()) && inOrder < found.size() &&
                   found.size() > kFuzzyAtMost) {
            // Past the close matches' bound nothing reorders the list again.
            ids = firstInOrder(found, SearchEngine::rankFirst(found, query, index, inOrder));
        } else if (!query.content || query.primarySpellings()) {
            ids = SearchEngine::rank(found, query, index);
        } else {
            ids = SearchEngine::sort(found, "date", false, index);
        }
    };
    // A scan of every name may take long, and lets the live updates in as it goes; the files that
    // hold the content are few.
    const bool named = contentHits ? reader.read([&](const FileIndex& index) {
        auto found = SearchEngine::run(query, index, contentHits, cancelled, enough);
        if (found) putInOrder(index, std::move(*found));
        return found.has_value();
    })
                                   : SearchEngine::runInStretches(query, reader, cancelled, enough, putInOrder);
    if (!named) return stale;

    return withCloseMatches(query, sort, reader, cancelled, std::move(ids), std::move(hint), inOrder);
}

Fresh<Listing> searchFirst(const SearchQuery& query, IndexReader reader, const StopToken& cancelled, size_t atMost,
                           Total total) {
    const auto whole = [](Fresh<SearchResult> all) -> Fresh<Listing> {
        if (!all) return stale;
        return Listing::whole(std::move(*all));
    };
    if (!query.content && SearchEngine::scansQuickly(query)) {
        // Past both bounds below, a total that says so is told enough.
        const size_t countedUpTo = total == Total::exact ? SIZE_MAX : std::max(atMost, kFuzzyAtMost) + 1;
        std::optional<SearchEngine::Head> head =
            SearchEngine::runHeadInStretches(query, reader, cancelled, atMost, countedUpTo);
        if (!head) return stale;
        // Past the close matches' bound the head is the whole answer's; below it, a head of every id
        // is the whole ranked list that close matches may join.
        if (head->total > kFuzzyAtMost) return Listing{{std::move(head->ids), std::nullopt}, head->total};
        if (head->ids.size() == head->total)
            return whole(
                withCloseMatches(query, std::nullopt, reader, cancelled, std::move(head->ids), std::nullopt, atMost));
    }
    return whole(search(query, std::nullopt, reader, cancelled, Order::ranked, SIZE_MAX, atMost));
}

Fresh<Listing> searchCount(const SearchQuery& query, IndexReader reader, const StopToken& cancelled) {
    std::optional<SearchEngine::Count> count;
    if (!query.content) {
        count = SearchEngine::countInStretches(query, reader, cancelled, kFuzzyAtMost);
        if (!count) return stale;
        if (count->total > kFuzzyAtMost) return Listing{{{}, std::nullopt}, count->total};
    }
    Fresh<SearchResult> all =
        count && count->ids
            ? withCloseMatches(query, std::nullopt, reader, cancelled, std::move(*count->ids), std::nullopt, 0)
            : search(query, std::nullopt, reader, cancelled, Order::unordered, SIZE_MAX, 0);
    if (!all) return stale;
    return Listing::whole(std::move(*all));
}

}  // namespace zarvo::SearchPipeline
