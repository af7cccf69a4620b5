#include "plansearch/PlanRun.h"

#include <algorithm>
#include <functional>
#include <bit>
#include <chrono>
#include <mutex>
#include <unordered_set>

#include <unicode/unistr.h>
#include <unicode/uchar.h>

#include "index/IndexReader.h"
#include "plansearch/PlanLabels.h"
#include "plansearch/PlanQuery.h"
#include "plansearch/PreparedGroups.h"
#include "plansearch/RankByGroups.h"
#include "platform/RadixSort.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"
#include "search/ContentAnswers.h"
#include "search/SearchEngine.h"
#include "search/TieOrder.h"

namespace zarvo::AISearch {

namespace {

constexpr size_t kFolderScope = 5000;
constexpr size_t kScopedResults = 5000;
constexpr size_t kContentAfterAtMost = 199;
constexpr size_t kDateWordsLookAt = 2000;

using Relaxed = std::vector<std::string>;

bool relaxes(const Relaxed& relaxed, const char* facet) {
    return std::find(relaxed.begin(), relaxed.end(), facet) != relaxed.end();
}

uint32_t nowSeconds() {
    return indexSeconds(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

bool isLetter(unsigned char c) { return c >= 'a' && c <= 'z'; }

// The word stands in the name between non-letters (or the name's ends).
bool holdsDateWord(std::string_view name, std::string_view word) {
    if (word.empty()) return false;
    for (size_t at = name.find(word); at != std::string_view::npos; at = name.find(word, at + 1)) {
        const size_t end = at + word.size();
        const bool before = at == 0 || !isLetter(static_cast<unsigned char>(name[at - 1]));
        const bool after = end == name.size() || !isLetter(static_cast<unsigned char>(name[end]));
        if (before && after) return true;
    }
    return false;
}

std::string lowercasedKeepingAccents(std::string_view stored) {
    icu::UnicodeString text = decodeUtf8(repairedUtf8(stored));
    return toUtf8(text.toLower());
}

bool noisy(const FileIndex& index, int32_t id) {
    return (index.flags[static_cast<size_t>(id)] & EntryFlag::noisy) != 0;
}

// Size and recency orders leave ties in the tie order, so they are total: the ids are put in that
// order and then ordered by keys in stable linear passes, whatever order they came in. Noisy entries
// go last, and entries of the core period, when there is one, first.
void orderWithoutGroups(std::vector<int32_t>& ids, const SearchPlan& plan,
                        const std::optional<std::pair<uint32_t, uint32_t>>& core, const FileIndex& index) {
    std::erase_if(ids, [&](int32_t id) { return !index.hasEntry(id); });
    const auto inCore = [&](int32_t id) {
        const uint32_t t = index.mtime[static_cast<size_t>(id)];
        return t >= core->first && t <= core->second;
    };
    if (!plan.size && !plan.recency) {
        if (core) std::stable_partition(ids.begin(), ids.end(), inCore);
        return;
    }
    TieOrder::arrange(ids, index);
    constexpr uint64_t signBit = uint64_t{1} << 63;
    const bool larger = plan.size == "large";
    const bool newer = plan.recency == "newest";
    const uint32_t now = nowSeconds();
    const auto keyOf = [&](int32_t id) {
        const auto at = static_cast<size_t>(id);
        if (plan.size) {
            const uint64_t size = static_cast<uint64_t>(index.size[at]) ^ signBit;  // keeps the order of int64
            return larger ? ~size : size;
        }
        const uint32_t t = index.mtime[at];
        return uint64_t{!isPlausibleTime(t, now)} << 32 | (newer ? ~t : t);
    };
    // Whether an entry goes after those the key alone would put beside it: outside the core, noisy.
    const auto placeOf = [&](int32_t id) { return uint64_t{core && !inCore(id)} << 1 | uint64_t{noisy(index, id)}; };

    // The place, the key less the least one and the position in tie order mostly fit in one 64-bit
    // value, which is all a pass then moves; the memory such passes take costs more than the passes.
    uint64_t least = UINT64_MAX, most = 0;
    for (const int32_t id : ids) {
        const uint64_t key = keyOf(id);
        least = std::min(least, key);
        most = std::max(most, key);
    }
    const int positionBits = static_cast<int>(std::bit_width(ids.size()));
    const int keyBits = ids.empty() ? 0 : static_cast<int>(std::bit_width(most - least));
    if (2 + keyBits + positionBits <= 64) {
        std::vector<uint64_t> packed;
        packed.reserve(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            const uint64_t placed = placeOf(ids[i]) << keyBits | (keyOf(ids[i]) - least);
            packed.push_back(placed << positionBits | i);
        }
        std::vector<uint64_t> spare;
        stableRadixSort(
            packed, [](uint64_t value) { return value; }, 8, spare);
        const uint64_t positionMask = (uint64_t{1} << positionBits) - 1;
        const std::vector<int32_t> inTieOrder = std::move(ids);
        ids.resize(inTieOrder.size());
        for (size_t i = 0; i < packed.size(); ++i) ids[i] = inTieOrder[packed[i] & positionMask];
        return;
    }

    struct Keyed {
        uint64_t key = 0;
        int32_t id = 0;
        uint8_t place = 0;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(ids.size());
    for (const int32_t id : ids) keyed.push_back({keyOf(id), id, static_cast<uint8_t>(placeOf(id))});
    std::vector<Keyed> spare;
    stableRadixSort(
        keyed, [](const Keyed& k) { return k.key; }, 8, spare);
    stableRadixSort(
        keyed, [](const Keyed& k) { return uint64_t{k.place}; }, 1, spare);
    for (size_t i = 0; i < keyed.size(); ++i) ids[i] = keyed[i].id;
}

// The ids of one level's result, as bits: the result may hold most of the index, where a hash set
// would cost more than the searches that fill it.
class IdSet {
public:
    // False when the id is in the set already (or is no id).
    bool insert(int32_t id) {
        if (id < 0) return false;
        const auto at = static_cast<size_t>(id);
        if (at / 64 >= bits_.size()) bits_.resize(at / 64 + 1, 0);
        const uint64_t bit = uint64_t{1} << (at % 64);
        if (bits_[at / 64] & bit) return false;
        bits_[at / 64] |= bit;
        return true;
    }

private:
    std::vector<uint64_t> bits_;
};

// Ids of m whose name holds a word of every group and a date word come first.
std::vector<int32_t> dateHitsFirst(const std::vector<int32_t>& ranked, const std::vector<PreparedGroup>& groups,
                                   const std::vector<std::string>& dateWords, const FileIndex& index) {
    std::vector<int32_t> hits;
    std::unordered_set<int32_t> isHit;
    for (size_t i = 0; i < std::min(ranked.size(), kDateWordsLookAt); ++i) {
        const int32_t id = ranked[i];
        if (!index.hasEntry(id)) continue;
        const std::string name = lowercasedKeepingAccents(index.name(id));
        const bool everyGroup = std::all_of(groups.begin(), groups.end(), [&](const PreparedGroup& group) {
            return std::any_of(group.words.begin(), group.words.end(),
                               [&](const std::string& word) { return name.find(word) != std::string::npos; });
        });
        if (!everyGroup) continue;
        if (std::any_of(dateWords.begin(), dateWords.end(),
                        [&](const std::string& w) { return holdsDateWord(name, w); })) {
            hits.push_back(id);
            isHit.insert(id);
        }
    }
    if (hits.empty()) return ranked;
    for (const int32_t id : ranked) {
        if (!isHit.count(id)) hits.push_back(id);
    }
    return hits;
}

}  // namespace

Fresh<PlanResult> runCore(const SearchPlan& plan, IndexReader reader, const StopToken& cancelled) {
    return runCore(plan, reader, cancelled, SIZE_MAX);
}

Fresh<PlanResult> runCore(const SearchPlan& plan, IndexReader reader, const StopToken& cancelled, size_t atMost) {
    const std::vector<PreparedGroup> groups = prepareGroups(plan);
    std::vector<std::vector<std::string>> words;
    std::vector<std::vector<bool>> own;
    for (const PreparedGroup& group : groups) {
        words.push_back(group.words);
        own.push_back(group.own);
    }
    std::optional<std::string> content;
    if (plan.content && !trimmedWhere(*plan.content, [](UChar32 c) { return u_isUWhiteSpace(c); }).empty()) {
        content = plan.content;
    }
    std::unordered_set<std::string> proper;
    if (plan.names_proper) {
        for (const std::string& word : *plan.names_proper) proper.insert(normalisedLower(word));
    }
    const std::vector<std::string> dateWords = plan.dateWords.value_or(std::vector<std::string>{});
    const bool leaveOutNoisy = reader.leavesOutNoisy();

    std::vector<Relaxed> levels;
    for (Relaxed level : std::vector<Relaxed>{{}, {"time"}, {"time", "place"}, {"time", "place", "kind"}}) {
        if (level.size() == 1 && !plan.after && !plan.before) continue;
        if (level.size() == 2 && !plan.place) continue;
        if (level.size() == 3 && plan.kinds.empty()) continue;
        levels.push_back(std::move(level));
    }
    // Without groups, a size or recency order decides alone, and past atMost only the number of ids
    // matters: a search need not rank, nor go on past atMost names.
    const bool capped = groups.empty() && atMost != SIZE_MAX;
    const auto order = groups.empty() && (plan.size || plan.recency) ? SearchPipeline::Order::unordered
                                                                     : SearchPipeline::Order::ranked;

    // Without name words or a text to look for, a level's search is the one before with a filter
    // less: one scan finds the first level with results, and its ids. A level with a place is
    // searched alone, since its folders may hold few entries; the scan starts at the first without.
    const bool oneScan = groups.empty() && !content && !capped;
    std::optional<size_t> scannedFrom;
    std::optional<std::pair<size_t, std::vector<int32_t>>> scanned;  // by the position from scannedFrom on
    const auto scanFrom = [&](size_t first) {
        std::vector<SearchQuery> queries;
        for (size_t at = first; at < levels.size(); ++at) {
            SearchQuery q = query(plan, words, std::nullopt, levels[at], leaveOutNoisy);
            if (q.isEmpty()) break;
            queries.push_back(std::move(q));
        }
        scannedFrom = first;
        if (queries.empty()) return true;
        return reader.read([&](const FileIndex& index) {
            scanned = SearchEngine::runFirstOf(queries, index, cancelled);
            if (!scanned) return false;
            if (order == SearchPipeline::Order::ranked) {
                scanned->second = SearchEngine::rank(scanned->second, queries[scanned->first], index);
            }
            return true;
        });
    };

    // Each level asks again for the files that hold the content: what was read for it once stands.
    ContentAnswers contentAnswers;
    // The folders whose names hold a word, by the place they must lie in: only a level that drops
    // the place looks for others.
    std::optional<std::pair<std::vector<std::string>, std::vector<int32_t>>> namedFolders;
    for (size_t levelAt = 0; levelAt < levels.size(); ++levelAt) {
        const Relaxed& level = levels[levelAt];
        std::vector<int32_t> found;
        IdSet inFound;
        const auto keep = [&](std::vector<int32_t>&& ids) {
            if (!found.empty()) {
                for (const int32_t id : ids) {
                    if (inFound.insert(id)) found.push_back(id);
                }
                return;
            }
            // The first list is kept in place: it may hold most of the index, and fresh memory for a
            // copy costs more than the search.
            found = std::move(ids);
            size_t kept = 0;
            for (size_t i = 0; i < found.size(); ++i) {
                if (inFound.insert(found[i])) found[kept++] = found[i];
            }
            found.resize(kept);
        };
        const auto add = [&](const SearchQuery& q, const std::function<bool(std::string_view)>& nameFits = {}) {
            auto result = SearchPipeline::search(q, std::nullopt, reader, cancelled, order,
                                                 capped ? atMost + 1 : SIZE_MAX, SIZE_MAX, &contentAnswers);
            if (!result) return false;
            if (nameFits) {
                reader.read([&](const FileIndex& index) {
                    std::erase_if(result->first,
                                  [&](int32_t id) { return !index.hasEntry(id) || !nameFits(index.lowerName(id)); });
                });
            }
            keep(std::move(result->first));
            return true;
        };
        const auto over = [&] { return capped && found.size() > atMost; };

        bool namesWithContentFoundNothing = false;
        if (content && !groups.empty()) {
            if (!add(query(plan, words, content, level, leaveOutNoisy))) return stale;
            namesWithContentFoundNothing = found.empty();
        }
        if (!(content && groups.empty())) {
            const SearchQuery q = query(plan, words, std::nullopt, level, leaveOutNoisy);
            if (q.isEmpty()) return PlanResult{{}, describe(plan, {}, false)};
            if (oneScan && !scannedFrom && q.scopePaths.empty() && !scanFrom(levelAt)) return stale;
            if (!scannedFrom) {
                if (!add(q)) return stale;
            } else if (scanned && *scannedFrom + scanned->first == levelAt) {
                keep(std::move(scanned->second));
            }
            if (over()) return PlanResult{std::move(found), describe(plan, level, false)};

            if (!groups.empty() && !relaxes(level, "time") && !dateWords.empty()) {
                Relaxed withTime = level;
                withTime.push_back("time");
                SearchQuery dated = query(plan, words, std::nullopt, withTime, leaveOutNoisy);
                std::vector<SearchQuery::Term> any;
                for (const std::string& w : dateWords) any.push_back(SearchQuery::Term::sub(w));
                dated.must.push_back(SearchQuery::Term::any(std::move(any)));
                // The terms find the words anywhere ("mar" in "summary"); only those between
                // non-letters name a date.
                const auto holdsADateWord = [&](std::string_view name) {
                    return std::any_of(dateWords.begin(), dateWords.end(),
                                       [&](const std::string& w) { return holdsDateWord(name, w); });
                };
                if (!add(dated, holdsADateWord)) return stale;
            }

            if (!groups.empty() && plan.kinds != std::vector<std::string>{"folder"}) {
                SearchQuery folderQuery("", true);
                std::vector<SearchQuery::Term> any;
                for (const auto& group : words) {
                    for (const std::string& w : group) any.push_back(SearchQuery::Term::sub(w));
                }
                folderQuery.must = {SearchQuery::Term::any(std::move(any))};
                folderQuery.foldersOnly = true;
                // The folders' files stand in for the place only when the folders lie inside it: a
                // scope of ids widens a scope of paths.
                SearchQuery scoped = query(plan, {}, std::nullopt, level, leaveOutNoisy);
                folderQuery.scopePaths = std::move(scoped.scopePaths);
                scoped.scopePaths.clear();
                if (!namedFolders || namedFolders->first != folderQuery.scopePaths) {
                    std::optional<std::vector<int32_t>> named;
                    reader.read([&](const FileIndex& index) {
                        named = SearchEngine::run(folderQuery, index, std::nullopt, cancelled);
                    });
                    if (!named) return stale;
                    namedFolders.emplace(folderQuery.scopePaths, std::move(*named));
                }
                const std::vector<int32_t>& folders = namedFolders->second;
                if (!folders.empty()) {
                    scoped.scopeIds.assign(folders.begin(), folders.begin() + static_cast<ptrdiff_t>(std::min(
                                                                                  folders.size(), kFolderScope)));
                    std::vector<int32_t> inside;
                    const bool searched = reader.read([&](const FileIndex& index) {
                        const auto all = SearchEngine::run(scoped, index, std::nullopt, cancelled);
                        if (!all) return false;
                        inside = SearchEngine::rankFirst(*all, scoped, index, kScopedResults);
                        return true;
                    });
                    if (!searched) return stale;
                    for (const int32_t id : inside) {
                        if (inFound.insert(id)) found.push_back(id);
                    }
                }
            }
        }
        if (content && found.size() <= kContentAfterAtMost) {
            if (!add(query(plan, {}, content, level, leaveOutNoisy))) return stale;
            if (over()) return PlanResult{std::move(found), describe(plan, level, false)};
        }

        std::optional<std::pair<uint32_t, uint32_t>> core;
        if (!relaxes(level, "time") && plan.coreAfter && plan.coreBefore) {
            core = std::pair{indexSeconds(*plan.coreAfter), indexSeconds(*plan.coreBefore)};
        }
        if (groups.empty()) {
            reader.read([&](const FileIndex& index) { orderWithoutGroups(found, plan, core, index); });
        }

        GroupRanking ranking;
        ranking.filesFirst = std::find(plan.kinds.begin(), plan.kinds.end(), "folder") == plan.kinds.end();
        ranking.bySize = plan.size == "large" ? 1 : plan.size == "small" ? -1 : 0;
        ranking.mine = plan.mine.value_or(false);
        ranking.core = core;
        ranking.byDate = plan.recency == "newest" ? 1 : plan.recency == "oldest" ? -1 : 0;
        for (const PreparedGroup& group : groups) {
            double boost =
                plan.head && *plan.head >= 0 && static_cast<size_t>(*plan.head) == group.planIndex ? 1.5 : 1.0;
            const auto& written = plan.names[group.planIndex];
            if (!written.empty() && proper.count(normalisedLower(written.front()))) boost *= 2.5;
            ranking.boost.push_back(boost);
        }
        std::vector<int32_t> ranked =
            groups.empty() ? std::move(found) : rankByGroups(found, words, own, ranking, reader);

        if (!groups.empty() && !relaxes(level, "time") && !dateWords.empty()) {
            ranked =
                reader.read([&](const FileIndex& index) { return dateHitsFirst(ranked, groups, dateWords, index); });
        }

        if (!ranked.empty() || level.size() == 3) {
            std::string label = describe(plan, level, false);
            if (content && namesWithContentFoundNothing && !ranked.empty()) {
                label += " \u00B7 None of these mention \u201C" + *content + "\u201D, so files that do follow";
            }
            return PlanResult{std::move(ranked), std::move(label)};
        }
        if (cancelled.stopRequested()) return stale;
    }
    return PlanResult{{}, describe(plan, {}, false)};
}

}  // namespace zarvo::AISearch
