/*
 * Finds files whose text mentions the words of a query and merges them into the results already
 * shown. The work goes ahead only while exact name matches are few: words picks what to look for,
 * a text search gives paths, and compute filters these against the index and ranks them together
 * with the shown files by how well their names fit. find runs this later on a background queue and
 * delivers the answer on the main one, where hint describes it and Found::merged can apply it to a
 * list of results. An empty result means the shown list should stay as it is.
 */
#include "plansearch/ContentMatches.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "describe/DateRanges.h"
#include "describe/DescriptionParser.h"
#include "index/IndexReader.h"
#include "plansearch/PlanQuery.h"
#include "plansearch/PlanTables.h"
#include "platform/FormatCount.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"
#include "search/ContentReader.h"
#include "search/QueryFilters.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"
#include "search/Spotlight.h"

namespace zarvo::ContentMatches {

namespace {

using DescriptionParser::WordSet;

constexpr size_t kWordsAtMost = 6;
// With nine exact matches the search goes on; a tenth ends it.
constexpr size_t kExactAtMost = 9;
constexpr int kTextSearchLimit = 1000;
// Limits how many shown files have their names scored; those after it keep their order behind the
// ranked ones.
constexpr size_t kRescoredAtMost = 2000;
constexpr char kSeparator[] = " \u00B7 ";

bool isLetterOrNumber(std::string_view character) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    int32_t at = 0;
    UChar32 c;
    U8_NEXT(bytes, at, static_cast<int32_t>(character.size()), c);
    // Malformed UTF-8 decodes to a negative value and so separates words.
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// The name's words: runs of characters that are letters or numbers (a character counts by its first
// code point, so a mark stays with the letter it sits on).
std::vector<std::string> tokens(std::string_view name) {
    std::vector<std::string> found;
    std::string current;
    forEachCharacter(normalisedLower(name), [&](std::string_view character) {
        if (isLetterOrNumber(character)) {
            current += character;
        } else if (!current.empty()) {
            found.push_back(std::move(current));
            current.clear();
        }
    });
    if (!current.empty()) found.push_back(std::move(current));
    // The order in the name is lost and repeats are dropped, which suits nameScore, as it asks
    // only whether some token fits. "Invoice_2024-final" gives "2024", "final" and "invoice".
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

bool isWordByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The word stands in the folded name with neither a to z nor a digit on either side.
bool holdsWholeWord(std::string_view name, std::string_view word) {
    if (word.empty()) return false;
    // The search resumes one byte after a failed place, so a later occurrence can still count:
    // "may" is refused in "mayor" but found in "mayor may".
    for (size_t at = name.find(word); at != std::string_view::npos; at = name.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !isWordByte(name[at - 1])) && (end == name.size() || !isWordByte(name[end]))) return true;
    }
    return false;
}

// What a description read from the words adds: kinds as extensions, a period and words of dates.
struct Described {
    // Empty means that files of all kinds are accepted.
    WordSet extensions;
    std::optional<uint32_t> after;
    std::optional<uint32_t> before;
    std::vector<std::string> dateWords;
    std::optional<std::string> label;
};

// Reads the typed words as a description. A query without plain words gives an empty value, which
// filters nothing.
Described describedBy(const SearchQuery& query) {
    Described described;
    const auto plain = query.plainWords();
    if (!plain) return described;
    std::vector<std::string> typed;
    for (const std::string& word : *plain) typed.push_back(repairedUtf8(word));
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const SearchPlan plan = DescriptionParser::parse(joined(typed, " "), now);
    for (const std::string& kind : plan.kinds) {
        // Folders are never among the content matches, so this kind could add no extension.
        if (kind == "folder") continue;
        const auto extensions = AISearch::kindExtensions().find(kind);
        if (extensions != AISearch::kindExtensions().end())
            described.extensions.insert(extensions->second.begin(), extensions->second.end());
    }
    if (plan.after) described.after = AISearch::indexSeconds(*plan.after);
    if (plan.before) described.before = AISearch::indexSeconds(*plan.before);
    described.dateWords = plan.dateWords.value_or(std::vector<std::string>{});
    described.label = plan.timeLabel;
    return described;
}

std::string quoted(const std::vector<std::string>& words) { return "\u201C" + joined(words, " ") + "\u201D"; }

}  // namespace

const WordSet& periodWords() {
    static const auto* table =
        new WordSet{"ago",      "since", "before",    "after",   "during",   "between", "until", "till",   "earlier",
                    "previous", "past",  "last",      "recent",  "recently", "early",   "late",  "mid",    "weekend",
                    "week",     "weeks", "fortnight", "month",   "months",   "year",    "years", "summer", "winter",
                    "autumn",   "fall",  "spring",    "onwards", "around",   "towards"};
    return *table;
}

const WordSet& documentExts() {
    static const auto* table = new WordSet{"pdf",  "doc", "docx", "pages",   "rtf", "odt",  "key", "ppt",
                                           "pptx", "xls", "xlsx", "numbers", "eml", "emlx", "msg"};
    return *table;
}

const WordSet& codeExts() {
    static const auto* table =
        new WordSet{"js",   "mjs", "ts",  "tsx", "jsx",   "json", "tsv",  "csv",  "py",  "swift", "gs",  "css",
                    "sh",   "zsh", "log", "xml", "plist", "yml",  "yaml", "toml", "sql", "rb",    "go",  "rs",
                    "java", "kt",  "c",   "h",   "m",     "cpp",  "ini",  "conf", "env", "map",   "lock"};
    return *table;
}

// Picks the words worth looking for inside files. An empty list tells compute not to search at
// all, as for queries that already search content or want folders alone.
Words words(const SearchQuery& query) {
    if (query.content || query.foldersOnly) return {};
    const auto plain = query.plainWords();
    if (!plain) return {};
    std::vector<std::string> typed;
    for (const std::string& word : *plain) {
        if (std::string repaired = repairedUtf8(word); !repaired.empty()) typed.push_back(std::move(repaired));
    }
    std::vector<std::string> kept;
    for (const std::string& word : typed) {
        if (DescriptionParser::isRuleWord(word) || periodWords().contains(word) || DateRanges::namesMonthOrYear(word))
            continue;
        kept.push_back(word);
    }
    // One word of three characters or more is enough; a query of shorter words alone would match
    // too much text.
    const bool longEnough =
        std::any_of(kept.begin(), kept.end(), [](const std::string& word) { return characterCount(word) > 2; });
    if (!longEnough) return {};
    // Must be worked out before the list is cut, since afterwards the length would always fit. It
    // is false when a word was dropped or cut, and compute then reads those words as a
    // description.
    const bool complete = kept.size() == typed.size() && kept.size() <= kWordsAtMost;
    if (kept.size() > kWordsAtMost) kept.resize(kWordsAtMost);
    return {std::move(kept), complete};
}

// Cuts common English plural endings from a lower-case word. The longer endings are tested first,
// because the plain "s" rule would turn "boxes" into "boxe" instead of "box". "parties" becomes
// "part", which also begins "party"; "ties" is too short for that rule and becomes "tie"; "glass"
// and "bonus" stay whole.
std::string stem(std::string_view word) {
    const size_t length = characterCount(word);
    if (length > 4 && word.ends_with("ies")) return std::string(word.substr(0, word.size() - 3));
    if (length > 4 && (word.ends_with("ches") || word.ends_with("shes") || word.ends_with("xes")))
        return std::string(word.substr(0, word.size() - 2));
    if (length < 4 || !word.ends_with("s") || word.ends_with("ss") || word.ends_with("us")) return std::string(word);
    return std::string(word.substr(0, word.size() - 1));
}

std::vector<std::string> spotlight(const std::vector<std::string>& words, IndexReader reader,
                                   const StopToken& cancelled) {
    std::vector<std::string> stems;
    for (const std::string& word : words) stems.push_back(stem(word));
    return SearchEngine::spotlight(stems, kTextSearchLimit, reader, cancelled);
}

// Counts how many of the words the name holds, each at most once however many tokens fit it.
int nameScore(std::string_view name, const std::vector<std::string>& words) {
    const std::vector<std::string> nameTokens = tokens(name);
    int score = 0;
    for (const std::string& word : words) {
        const std::string stemmed = stem(word);
        // Short stems must begin a token, or they would turn up by chance: "tax" does not count in
        // "syntax". A stem of five characters or more may also stand inside one, as "invoice" does
        // in "taxinvoice".
        const bool inside = characterCount(stemmed) >= 5;
        const bool found = std::any_of(nameTokens.begin(), nameTokens.end(), [&](const std::string& token) {
            return token.starts_with(stemmed) || (inside && token.find(stemmed) != std::string::npos);
        });
        if (found) ++score;
    }
    return score;
}

// Lower is better: 0 for documents, 1 for other kinds such as photos, 2 for code, data and names
// without an extension.
int kindRank(std::string_view name) {
    const std::string extension = ContentReader::extensionOf(name);
    if (documentExts().contains(extension)) return 0;
    if (extension.empty() || codeExts().contains(extension)) return 2;
    return 1;
}

std::optional<Found> compute(const SearchQuery& query, const std::vector<int32_t>& shown, IndexReader reader,
                             size_t limit, const StopToken& cancelled, const std::vector<int32_t>* exactMatches) {
    const Words found = words(query);
    if (found.words.empty()) return std::nullopt;

    std::unordered_set<int32_t> exactIds;
    if (exactMatches) exactIds.insert(exactMatches->begin(), exactMatches->end());
    // Matches handed in by the caller spare the search of the index.
    const bool searched = exactMatches || reader.read([&](const FileIndex& index) {
        // More than the bound already means no content matches: the scan stops there.
        const auto exact = SearchEngine::run(query, index, std::nullopt, cancelled, kExactAtMost + 1);
        if (!exact) return false;
        exactIds.insert(exact->begin(), exact->end());
        return true;
    });
    if (!searched) return std::nullopt;
    // Cancellation is looked at after each long step, so a stale query does not start the next
    // one.
    if (cancelled.stopRequested() || exactIds.size() > kExactAtMost) return std::nullopt;

    const std::vector<std::string> paths = spotlight(found.words, reader, cancelled);
    if (cancelled.stopRequested() || paths.empty()) return std::nullopt;

    // If all the typed words are being looked for, none is left over to read as a kind or a
    // period.
    const Described described = found.complete ? Described{} : describedBy(query);

    struct Hit {
        int32_t id;
        uint32_t mtime;
    };
    std::vector<Hit> hits;
    reader.read([&](const FileIndex& index) {
        const QueryFilters filters(query, index);
        const char* lower = index.lower.data();
        for (const std::string& path : paths) {
            // The text search ran outside the index read, so its paths are looked up afresh and
            // those the index does not hold are passed over.
            const auto id = index.lookup(path);
            if (!id || index.isFolder(*id) || !filters.pass(*id, index, lower, cancelled)) continue;
            const std::string_view name = index.name(*id);
            const auto& kinds = described.extensions;
            if (!kinds.empty() && !kinds.contains(ContentReader::extensionOf(name))) continue;
            const uint32_t mtime = index.mtime[static_cast<size_t>(*id)];
            // Both ends are inclusive, and a missing end leaves that side open.
            const bool inPeriod =
                (!described.after || mtime >= *described.after) && (!described.before || mtime <= *described.before);
            // A file saved outside the period still counts if its name carries one of the date
            // words, such as "report_march.pdf" saved in May. Without date words it is dropped.
            if (!inPeriod) {
                const std::string folded = normalisedLower(name);
                if (std::none_of(described.dateWords.begin(), described.dateWords.end(),
                                 [&](const std::string& word) { return holdsWholeWord(folded, word); }))
                    continue;
            }
            hits.push_back({*id, mtime});
        }
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.mtime > b.mtime; });
        // The newest files are kept. The cut comes before exact matches and repeats are removed,
        // so fewer than the limit may be added.
        if (hits.size() > limit) hits.resize(limit);
    });

    std::vector<int32_t> added;
    std::unordered_set<int32_t> isAdded;
    for (const Hit& hit : hits) {
        if (!exactIds.contains(hit.id) && isAdded.insert(hit.id).second) added.push_back(hit.id);
    }
    if (added.empty()) return std::nullopt;

    // Splits the shown results and leaves out those about to be added, so that no file appears
    // twice.
    std::vector<int32_t> exact, rest;
    for (const int32_t id : shown) {
        if (exactIds.contains(id)) exact.push_back(id);
        else if (!isAdded.contains(id)) rest.push_back(id);
    }
    const size_t headLength = std::min(rest.size(), kRescoredAtMost);

    struct Row {
        int32_t id;
        int primary;
        int mentioning;  // 0 for a shown result, 1 for a mentioning file
        int kind;
        size_t position;
    };
    std::vector<Row> rows;
    reader.read([&](const FileIndex& index) {
        for (const int32_t id : added) {
            const std::string_view name = index.name(id);
            const int score = nameScore(name, found.words);
            const int kind = kindRank(name);
            // Shown files score twice their matching words, so a mentioning document with one word
            // in its name gets 5, above a shown file with two (4) and below one with three (6).
            // With no word it gets 1, just above shown files that have none either. Code gets no
            // bonus: one word gives 2, a tie that the shown file wins.
            const int primary = kind == 2 ? 2 * score : score >= 1 ? 2 * score + 3 : 1;
            rows.push_back({id, primary, 1, kind, rows.size()});
        }
        for (size_t i = 0; i < headLength; ++i) {
            const int32_t id = rest[i];
            // The index may have changed since the list was shown, so an id without an entry
            // scores 0 instead of being looked up.
            const int score = index.hasEntry(id) ? nameScore(index.name(id), found.words) : 0;
            // The kind is left at 0 because it is compared only between two mentioning files; a
            // shown and a mentioning one are told apart before that.
            rows.push_back({id, 2 * score, 0, 0, rows.size()});
        }
    });
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.primary != b.primary) return a.primary > b.primary;
        if (a.mentioning != b.mentioning) return a.mentioning < b.mentioning;
        if (a.kind != b.kind) return a.kind < b.kind;
        // Positions are unique, so ties are settled in the incoming order although std::sort is
        // not stable.
        return a.position < b.position;
    });

    Found answer;
    // Exact name matches stay in front in their shown order, then come the ranked rows, then the
    // shown files that were not scored.
    answer.results = exact;
    for (const Row& row : rows) answer.results.push_back(row.id);
    answer.results.insert(answer.results.end(), rest.begin() + static_cast<std::ptrdiff_t>(headLength), rest.end());
    // Has to be read before the list is moved away below.
    answer.added = added.size();
    answer.ahead = true;
    answer.exact = exact.size();
    answer.extra = std::move(added);
    answer.exactIds = std::move(exactIds);
    answer.period = described.label;
    return answer;
}

// Builds the line about the results, for example "2 exact name matches · 14 files mention “tax
// invoice”, ranked with similar names". When the matches are not ahead, it continues the previous
// text, if there is one, with "14 more files mention".
std::string hint(const Found& found, const std::vector<std::string>& words,
                 const std::optional<std::string>& previous) {
    std::string text;
    if (found.ahead) {
        if (found.exact == 0) text = "No exact name match";
        else if (found.exact == 1) text = "1 exact name match";
        else text = std::to_string(found.exact) + " exact name matches";
        text += kSeparator;
        text +=
            found.added == 1 ? "1 file mentions" : formatCount(static_cast<int64_t>(found.added)) + " files mention";
        text += " " + quoted(words);
        // More results than exact and added ones together means that other shown files are in the
        // list too.
        if (found.added + found.exact < found.results.size()) text += ", ranked with similar names";
        if (found.period) text += kSeparator + *found.period;
        return text;
    }
    if (previous) text = *previous + kSeparator;
    text += found.added == 1 ? "1 more file mentions"
                             : formatCount(static_cast<int64_t>(found.added)) + " more files mention";
    return text + " " + quoted(words);
}

// Applies the answer to a list of results without searching or scoring again. With the matches
// ahead, shown 7, 3, 5 with 5 exact and extras 9, 3 gives 5, 9, 3, 7: the extra already shown
// moves up and is not repeated.
std::vector<int32_t> Found::merged(const std::vector<int32_t>& shown) const {
    const std::unordered_set<int32_t> isExtra(extra.begin(), extra.end());
    std::vector<int32_t> exactShown, rest;
    for (const int32_t id : shown) {
        if (exactIds.contains(id)) exactShown.push_back(id);
        else if (!isExtra.contains(id)) rest.push_back(id);
    }
    std::vector<int32_t> result;
    if (ahead) {
        result = std::move(exactShown);
        result.insert(result.end(), extra.begin(), extra.end());
        result.insert(result.end(), rest.begin(), rest.end());
    } else {
        result = std::move(rest);
        result.insert(result.end(), extra.begin(), extra.end());
    }
    return result;
}

Scheduling Scheduling::shared() { return {TimerQueue::shared(), MainQueue::shared()}; }

// The callback runs on the main queue and is not called when nothing was found or the query was
// cancelled. The main queue is captured by reference, so it must outlive the pending work.
Timer find(SearchQuery query, std::vector<int32_t> shown, IndexReader reader, TaskQueue& queue, size_t limit,
           StopToken cancelled, std::function<void(Found)> done, Scheduling scheduling) {
    TaskQueue& main = scheduling.main;
    return scheduling.timers.once(queue, delay,
                                  [query = std::move(query), shown = std::move(shown), reader, &main, limit,
                                   cancelled = std::move(cancelled), done = std::move(done)] {
                                      if (cancelled.stopRequested()) return;
                                      std::optional<Found> found = compute(query, shown, reader, limit, cancelled);
                                      if (!found) return;
                                      main.async([cancelled, done, found = std::move(*found)]() mutable {
                                          // Asked once more here because the query may have been
                                          // cancelled while the answer waited its turn on the main
                                          // queue.
                                          if (!cancelled.stopRequested()) done(std::move(found));
                                      });
                                  });
}

}  // namespace zarvo::ContentMatches
