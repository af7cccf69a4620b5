/*
 * Narrows a description's search results to the few ids the model accepts as likely. bestGuesses
 * finds the results that plain search misses and passes them as extras to pick. pick builds a
 * shuffled pool, writes a line for each member, has them judged, orders the yes ids and, for a
 * model file, lets the model choose a favourite among the leaders. Pool and lines run in parallel:
 * lines[i] must describe pool[i]. Each step reads the index in its own reader.read call, so
 * candidatePool and candidateLines check that an id still has an entry.
 */
#include "models/BestGuesses.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "index/IndexReader.h"
#include "models/AIModelChoice.h"
#include "models/Judging.h"
#include "models/Refinement.h"
#include "models/SeededShuffle.h"
#include "models/TypeHints.h"
#include "plansearch/PlanDispatch.h"
#include "platform/Calendar.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Regex.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"
#include "search/ContentReader.h"
#include "search/SearchQuery.h"
#include "search/TieOrder.h"

namespace zarvo::AISearch {

namespace {

// With extraCandidates this caps the pool at 12 ids, and so the judging at 12 questions.
constexpr size_t rankedCandidates = 8;
constexpr size_t extraCandidates = 4;
constexpr size_t fewestCandidates = 2;
constexpr size_t finalPickLines = 8;
constexpr size_t guessesShown = 3;
constexpr int openingWords = 22;

// The lower-cased name in one canonical form, so that equivalent spellings compare equal.
icu::UnicodeString comparableName(std::string_view name) {
    icu::UnicodeString text = decodeUtf8(name);
    text.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the normalizer the lower-cased text still serves; spellings that differ only in how
    // accents are composed then count as different names.
    if (U_FAILURE(status)) return text;
    icu::UnicodeString composed = nfc->normalize(text, status);
    return U_SUCCESS(status) ? composed : text;
}

// The last three components of the folder's path, the root being a component of its own.
std::string folderPart(std::string_view path) {
    std::vector<std::string> components{"/"};
    for (size_t at = 0; at < path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        // Doubled or trailing slashes give empty pieces, which are skipped.
        if (end > at) components.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    // For "/home/ann/docs/tax" the components are "/", "home", "ann", "docs" and "tax", and "ann",
    // "docs" and "tax" remain.
    if (components.size() > 3) components.erase(components.begin(), components.end() - 3);
    return joined(components, "/");
}

bool mentionsFolders(const std::string& description) {
    // Compiled once and never destroyed. If compiling fails the optional stays empty and no
    // description counts as mentioning folders. The word boundaries let "folder" and "folders"
    // match but not "subfolder".
    static const auto& pattern = *new std::optional<Regex>(Regex::compile("\\bfolders?\\b"));
    icu::UnicodeString lower = decodeUtf8(description);
    lower.toLower(icu::Locale::getRoot());
    return pattern && pattern->contains(toUtf8(lower));
}

}  // namespace

std::vector<int32_t> candidatePool(const std::string& description, const std::vector<int32_t>& ranked,
                                   const std::vector<int32_t>& extras, IndexReader reader) {
    const std::vector<int32_t> head(
        ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(std::min(ranked.size(), rankedCandidates)));
    std::vector<int32_t> walk;
    for (const int32_t id : extras) {
        if (walk.size() == extraCandidates) break;
        // Only the first 8 ranked ids are compared, so an extra that ranks ninth or lower still
        // gets in.
        if (std::find(head.begin(), head.end(), id) == head.end()) walk.push_back(id);
    }
    // The extras go first so that, when an extra and a ranked id share a name, the name check
    // below keeps the extra.
    walk.insert(walk.end(), head.begin(), head.end());

    std::vector<int32_t> pool;
    reader.read([&](const FileIndex& index) {
        std::vector<icu::UnicodeString> names;
        for (const int32_t id : walk) {
            if (!index.hasEntry(id)) continue;
            icu::UnicodeString name = comparableName(index.name(id));
            // A linear search is enough for at most 12 names.
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            names.push_back(std::move(name));
            pool.push_back(id);
        }
    });
    // Seeding with the description takes the extras away from the front, yet gives the same pool
    // the same order each time.
    shuffle(pool, description);
    return pool;
}

std::vector<std::string> candidateLines(const std::vector<int32_t>& ids, IndexReader reader) {
    std::vector<std::string> lines;
    std::vector<std::optional<std::string>> files;  // the path of each file to open, none for a folder
    reader.read([&](const FileIndex& index) {
        for (const int32_t id : ids) {
            if (!index.hasEntry(id)) {
                // An id that has left the index still gets an empty line and an empty path, or
                // every later line would describe the wrong id.
                lines.emplace_back();
                files.emplace_back();
                continue;
            }
            const bool folder = index.isFolder(id);
            const std::string name = repairedUtf8(index.name(id));
            const std::string type = folder ? "folder" : fileTypeName(name).value_or("file");
            lines.push_back(name + ": " + type + ", in " + folderPart(index.path(index.parentOf(id))) + ", changed " +
                            Calendar::format(index.mtime[static_cast<size_t>(id)], "d MMM yyyy"));
            files.push_back(folder ? std::nullopt : std::optional(index.path(id)));
        }
    });
    // The paths were collected above, so the files can be opened here without the index.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!files[i]) continue;
        if (const auto opening = ContentReader::opening(*files[i], openingWords))
            lines[i] += ". Starts: \u201C" + *opening + "\u201D";
    }
    return lines;
}

std::vector<int32_t> orderedGuesses(const std::string& description, const std::vector<int32_t>& yes,
                                    const std::vector<int32_t>& ranked, IndexReader reader) {
    std::unordered_map<int32_t, size_t> position;
    // emplace keeps the first place of an id that occurs twice.
    for (size_t i = 0; i < ranked.size(); ++i) position.emplace(ranked[i], i);
    const bool folders = mentionsFolders(description);
    const auto placeOf = [&](int32_t id) {
        const auto found = position.find(id);
        // The largest value sorts ids outside the ranked list behind all ranked ones.
        return found == position.end() ? std::numeric_limits<size_t>::max() : found->second;
    };
    std::vector<int32_t> ordered = yes;
    reader.read([&](const FileIndex& index) {
        // An id without an entry sorts as a file, and isFolder is not called for it.
        const auto isFolder = [&](int32_t id) { return index.hasEntry(id) && index.isFolder(id); };
        std::stable_sort(ordered.begin(), ordered.end(), [&](int32_t a, int32_t b) {
            const bool aFolder = isFolder(a), bFolder = isFolder(b);
            // Exactly one of the two is a folder here, so a goes first when b is that folder. With
            // ranked 7, 3, 9, all answered yes and 3 a folder, the order is 7, 9, 3, or 7, 3, 9 if
            // the description mentions folders.
            if (!folders && aFolder != bFolder) return bFolder;
            const size_t placeA = placeOf(a), placeB = placeOf(b);
            if (placeA != placeB) return placeA < placeB;
            // Distinct ranked ids have distinct places, so two different ids get here only when
            // both are unranked.
            return TieOrder::before(index, a, b);
        });
    });
    return ordered;
}

std::optional<std::vector<int32_t>> pick(const std::string& description, const SearchPlan& plan,
                                         const std::vector<int32_t>& ranked, const std::vector<int32_t>& extras,
                                         IndexReader reader, const StopToken& cancelled, const ModelLimits& limits) {
    if (!Settings::d().getBool(SettingsKey::aiSearch) || DeveloperSwitches::current().aiNoModel) return std::nullopt;
    const std::vector<int32_t> pool = candidatePool(description, ranked, extras, reader);
    // A single candidate leaves nothing to choose between, so the model is not asked.
    if (pool.size() < fewestCandidates) return std::nullopt;
    const std::vector<std::string> lines = candidateLines(pool, reader);
    const std::vector<std::string> hints = typeHints(plan, reader);
    std::string hintText;
    // judgingHeader adds no line feed between hints, so each one brings its own.
    for (const std::string& hint : hints) hintText += hint + "\n";

    const std::vector<int32_t> yes = judgeEach(description, pool, lines, hintText, cancelled, limits);
    // Also the outcome when every question failed or the run was stopped before its first yes.
    if (yes.empty()) return std::nullopt;
    std::vector<int32_t> ordered = orderedGuesses(description, yes, ranked, reader);

    // The extra question is put only to a model file, and only while there are at least two ids to
    // compare.
    if (ordered.size() > 1 && !cancelled.stopRequested() &&
        std::holds_alternative<AIModelChoice::File>(AIModelChoice::current().kind)) {
        const size_t shown = std::min(ordered.size(), finalPickLines);
        std::vector<std::string> finalists;
        for (size_t i = 0; i < shown; ++i) {
            // ordered no longer follows the pool, so the line is looked up by the id's place
            // there. The search succeeds because each yes id came from the pool.
            const size_t at = static_cast<size_t>(std::find(pool.begin(), pool.end(), ordered[i]) - pool.begin());
            finalists.push_back(lines[at]);
        }
        const std::optional<size_t> chosen = finalPick(description, finalists, hints, limits);
        // Moves the chosen id to the front and keeps the others in order: choosing 2 in A, B, C, D
        // gives C, A, B, D. Choosing 0, or getting no usable answer, leaves the order as it is.
        if (chosen && *chosen >= 1 && *chosen < shown)
            std::rotate(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(*chosen),
                        ordered.begin() + static_cast<std::ptrdiff_t>(*chosen) + 1);
    }
    // Cut only after the final pick, so that a finalist as low as eighth can still become the
    // first guess.
    if (ordered.size() > guessesShown) ordered.resize(guessesShown);
    return ordered;
}

std::vector<int32_t> bestGuesses(const std::string& description, const SearchPlan& plan,
                                 const std::vector<int32_t>& results, IndexReader reader, const StopToken& cancelled,
                                 const ModelLimits& limits) {
    if (!canCheck() || results.empty()) return {};
    const SearchQuery query(description, !Settings::d().getBool(SettingsKey::indexSystem));
    std::unordered_set<int32_t> plain;
    // If this search gives nothing, plain stays empty and every result counts as an extra.
    if (auto found = SearchPipeline::standardSearch(description, query, std::nullopt, reader, cancelled))
        plain.insert(found->first.begin(), found->first.end());
    std::vector<int32_t> extras;
    // The extras keep the order of the results. As candidatePool drops those among the first 8,
    // the ones it adds here rank ninth or lower.
    for (const int32_t id : results)
        if (!plain.contains(id)) extras.push_back(id);
    return pick(description, plan, results, extras, reader, cancelled, limits).value_or(std::vector<int32_t>{});
}

}  // namespace zarvo::AISearch
