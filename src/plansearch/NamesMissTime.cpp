/*
 * Decides whether a run with both names and a time missed the named files, and if so builds a
 * replacement list and label. It first looks in the given results for a file that fits period,
 * kind and own words, and one such file ends the work. Otherwise it runs the plan again without
 * its names and then without its time, and joins both results ahead of the original ids. Filter
 * holds the tests that the first check and the later choice of named files share.
 */
#include "plansearch/NamesMissTime.h"

#include <algorithm>
#include <utility>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "index/IndexReader.h"
#include "plansearch/PlanLabels.h"
#include "plansearch/PlanQuery.h"
#include "plansearch/PlanTables.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"

namespace zarvo::AISearch {

namespace {

constexpr size_t kNamedAtMost = 50;
constexpr size_t kPeriodFilesAtMost = 150;

// own[g] says how many leading words of group g count. For {invoice, bill, receipt}, 1 keeps just
// "invoice", 5 is cut to 3 and -1 gives none; without an entry the whole group counts. Lengths are
// in bytes, so one ASCII letter is dropped but a single character of a longer encoding can pass.
std::vector<std::string> ownWords(const SearchPlan& plan) {
    std::vector<std::string> words;
    for (size_t g = 0; g < plan.names.size(); ++g) {
        const auto& group = plan.names[g];
        const auto size = static_cast<int64_t>(group.size());
        const int64_t n = plan.own && g < plan.own->size() ? std::clamp<int64_t>((*plan.own)[g], 0, size) : size;
        for (int64_t i = 0; i < n; ++i) {
            std::string word = normalisedLower(group[static_cast<size_t>(i)]);
            if (word.size() >= 2) words.push_back(std::move(word));
        }
    }
    return words;
}

struct Filter {
    uint32_t lower = 0;
    std::optional<uint32_t> upper;
    std::unordered_set<std::string> exts;
    std::vector<std::string> words;

    // Both ends belong to the period, and a missing upper end leaves it open.
    bool inPeriod(const FileIndex& index, int32_t id) const {
        const uint32_t t = index.mtime[static_cast<size_t>(id)];
        return lower <= t && (!upper || t <= *upper);
    }

    bool ofKind(const FileIndex& index, int32_t id) const {
        if (exts.empty()) return true;
        const std::string name = asciiLower(index.name(id));
        size_t pieces = 0;
        std::string_view last;
        for (const std::string_view piece : splitAt(name)) {
            ++pieces;
            last = piece;
        }
        // Two pieces are needed for an extension: "notes.pdf" has one, but ".pdf" is a single
        // piece and fails. "archive.tar.gz" is judged by "gz" alone.
        return pieces >= 2 && exts.count(std::string(last));
    }

    // A word may stand anywhere inside the name, so "tax" also matches "syntax.txt". With
    // inFolders the whole path of the parent is searched as well, not just the nearest folder's
    // name.
    bool holdsOwnWord(const FileIndex& index, int32_t id, bool inFolders) const {
        const std::string_view name = index.lowerName(id);
        for (const std::string& w : words) {
            if (name.find(w) != std::string_view::npos) return true;
        }
        if (!inFolders) return false;
        const int32_t parent = index.parentOf(id);
        if (parent < 1) return false;
        const std::string folder = index.lowerPath(parent);
        return std::any_of(words.begin(), words.end(),
                           [&](const std::string& w) { return folder.find(w) != std::string::npos; });
    }

    // The non-empty pieces of a name between dots.
    static std::vector<std::string_view> splitAt(std::string_view name) {
        std::vector<std::string_view> pieces;
        size_t start = 0;
        while (start <= name.size()) {
            // Clamping to the size makes the end of the name act as a last dot; start then moves
            // past the size and the loop ends. "a..b" gives "a" and "b".
            const size_t dot = std::min(name.find('.', start), name.size());
            if (dot > start) pieces.push_back(name.substr(start, dot - start));
            start = dot + 1;
        }
        return pieces;
    }
};

std::string capitalisedFirst(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

PlanResult byTimeWhenNamesMiss(const SearchPlan& plan, std::vector<int32_t> ids, const std::string& label,
                               IndexReader reader, const StopToken& cancelled) {
    if (plan.names.empty() || (!plan.after && !plan.before)) return {std::move(ids), label};

    Filter filter;
    filter.words = ownWords(plan);
    filter.lower = plan.after ? indexSeconds(*plan.after) : 0;
    if (plan.before) filter.upper = indexSeconds(*plan.before);
    for (const std::string& kind : plan.kinds) {
        // Folders have no extension to look for, so this kind adds nothing to the set. An empty
        // set lets each name through in ofKind.
        if (kind == "folder") continue;
        if (const auto found = kindExtensions().find(kind); found != kindExtensions().end()) {
            filter.exts.insert(found->second.begin(), found->second.end());
        }
    }

    // A folder name counts here, so a file from the period inside a "tax" folder is enough to keep
    // the run's result for "tax".
    const bool periodHoldsANamedFile = reader.read([&](const FileIndex& index) {
        return std::any_of(ids.begin(), ids.end(), [&](int32_t id) {
            return index.hasEntry(id) && filter.inPeriod(index, id) && filter.ofKind(index, id) &&
                   filter.holdsOwnWord(index, id, true);
        });
    });
    if (periodHoldsANamedFile) return {std::move(ids), label};

    // The period's files are looked for first: there are often too many, and then the named files
    // of other dates are not needed.
    SearchPlan periodOnly = plan;
    // own is counted per name group, so it has to go together with the names it describes.
    periodOnly.names.clear();
    periodOnly.names_proper.reset();
    periodOnly.own.reset();
    periodOnly.head.reset();
    const auto period = runCore(periodOnly, reader, cancelled, kPeriodFilesAtMost);
    // The fallback goes ahead with 1 to 150 files; none, 151 or more, or a stale run leaves the
    // input as it was.
    if (!period || period->first.empty() || period->first.size() > kPeriodFilesAtMost) return {std::move(ids), label};

    SearchPlan otherDates = plan;
    otherDates.after.reset();
    otherDates.before.reset();
    otherDates.timeLabel.reset();
    otherDates.coreAfter.reset();
    otherDates.coreBefore.reset();
    const auto other = runCore(otherDates, reader, cancelled);
    // Gone stale, it would have left the period's run stale too, had that come after it.
    if (!other && cancelled.stopRequested()) return {std::move(ids), label};
    std::vector<int32_t> named;
    if (other) {
        reader.read([&](const FileIndex& index) {
            for (const int32_t id : other->first) {
                if (named.size() == kNamedAtMost) break;
                // Stricter than the first check: the word must be in the file's own name, since a
                // folder's name alone would bring in everything below it. The order of the run is
                // kept and the first 50 matches are taken.
                if (index.hasEntry(id) && filter.holdsOwnWord(index, id, false) && filter.ofKind(index, id))
                    named.push_back(id);
            }
        });
    }

    // Each id keeps its earliest place. Named {7, 3}, period {3, 9} and ids {9, 4} give {7, 3, 9,
    // 4}, so nothing from the original result is lost.
    std::vector<int32_t> order = named;
    std::unordered_set<int32_t> taken(named.begin(), named.end());
    for (const int32_t id : period->first) {
        if (taken.insert(id).second) order.push_back(id);
    }
    for (const int32_t id : ids) {
        if (taken.insert(id).second) order.push_back(id);
    }

    std::vector<std::string> firstWords;
    for (const auto& group : plan.names) {
        if (!group.empty()) firstWords.push_back(group.front());
    }
    std::vector<std::string> kinds;
    for (const std::string& kind : plan.kinds) kinds.push_back(kindLabel(kind));
    const std::string kindsText = kinds.empty() ? "files" : joined(kinds, " or ");
    const std::string time = plan.timeLabel.value_or("that time");
    // For "tax", PDFs and "last week" this reads "No tax last week · Other dates first, then PDFs
    // last week", or "No tax last week · PDFs last week" when no named file was found. The label
    // passed in is not used here.
    std::string text = "No " + joined(firstWords, ", ") + " " + time + " \u00B7 ";
    text += named.empty() ? capitalisedFirst(kindsText) : "Other dates first, then " + kindsText;
    text += " " + time;
    return {std::move(order), std::move(text)};
}

}  // namespace zarvo::AISearch
