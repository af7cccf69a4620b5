/*
 * Counts which kinds of file carry a word in their name and words the result as a line a model can
 * read. typeHints picks the words from the plan's first name groups, and hintFor searches the
 * index for each and tallies the matches by the name fileTypeName gives them. Words with too few
 * matches give no line, so the result may be shorter than the number of groups, or empty.
 */
#include "models/TypeHints.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "index/IndexReader.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"
#include "search/ContentReader.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"

namespace zarvo::AISearch {

namespace {

constexpr size_t hintedGroups = 4;
constexpr size_t shortestWord = 3;
// Bounds the counting done under the index lock; for a very common word the shares come from its
// first 3000 matches.
constexpr size_t countedMatches = 3000;
constexpr int fewestCounted = 5;
constexpr size_t typesShown = 3;

std::string upperCased(std::string_view text) {
    icu::UnicodeString decoded = decodeUtf8(text);
    // The root locale keeps the result independent of the user's language; under Turkish rules "i"
    // would become a dotted capital.
    decoded.toUpper(icu::Locale::getRoot());
    return toUtf8(decoded);
}

// The line for one word; nothing when the index holds too few files named with it.
std::optional<std::string> hintFor(const std::string& word, IndexReader reader) {
    const SearchQuery query(word, true);
    std::map<std::string, int> counts;
    int total = 0;
    const bool searched = reader.read([&](const FileIndex& index) {
        const auto ids = SearchEngine::run(query, index, std::nullopt, {});
        if (!ids) return false;
        const size_t counted = std::min(ids->size(), countedMatches);
        for (size_t i = 0; i < counted; ++i) {
            const int32_t id = (*ids)[i];
            // Folders use up places among the counted matches but do not enter the total, so the
            // shares are of files alone.
            if (index.isFolder(id)) continue;
            ++counts[fileTypeName(repairedUtf8(index.name(id))).value_or("no type")];
            ++total;
        }
        return true;
    });
    if (!searched) return std::nullopt;
    if (total < fewestCounted) return std::nullopt;
    std::vector<std::pair<std::string, int>> ordered(counts.begin(), counts.end());
    // The map hands the types over in alphabetical order and the stable sort keeps that order
    // between equal counts, so the same figures give the same line.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (ordered.size() > typesShown) ordered.resize(typesShown);
    std::vector<std::string> shares;
    // Shares are of all counted files, not of the types shown, and each is rounded by itself. With
    // counts of 5, 1, 1 and 1 the line shows 63%, 13% and 13%, and the fourth type is left out.
    for (const auto& [type, count] : ordered)
        shares.push_back(type + " " + std::to_string(static_cast<long>(std::round(100.0 * count / total))) + "%");
    return "Files named with \u201C" + word + "\u201D on this computer: " + joined(shares, ", ");
}

}  // namespace

const DescriptionParser::WordMap<std::string>& typeNames() {
    static const auto& table = *[] {
        const std::vector<std::pair<const char*, std::vector<const char*>>> rows = {
            {"PDF document", {"pdf"}},
            {"Word document", {"doc", "docx"}},
            {"Pages document", {"pages"}},
            {"saved email", {"eml", "emlx", "msg"}},
            {"app installer (disk image)", {"dmg"}},
            {"app installer", {"pkg"}},
            {"Windows program", {"exe"}},
            {"Windows installer", {"msi"}},
            {"Debian package (app installer)", {"deb"}},
            {"RPM package (app installer)", {"rpm"}},
            {"Flatpak bundle (app installer)", {"flatpak"}},
            {"Flatpak app link (app installer)", {"flatpakref"}},
            {"Snap package (app installer)", {"snap"}},
            {"AppImage app", {"appimage"}},
            {"app launcher", {"desktop"}},
            {"rich text document", {"rtf"}},
            {"text document", {"odt"}},
            {"plain text file", {"txt"}},
            {"Markdown note (plain text, often notes or drafts)", {"md"}},
            {"spreadsheet", {"xls", "xlsx", "numbers", "ods"}},
            {"spreadsheet data", {"csv"}},
            {"presentation", {"ppt", "pptx", "key", "odp"}},
            {"photo", {"jpg", "jpeg", "heic"}},
            {"image", {"png", "gif", "tif", "tiff"}},
            {"web image", {"webp"}},
            {"vector image", {"svg"}},
            {"video", {"mov", "mp4", "m4v", "avi", "mkv", "webm"}},
            {"archive", {"zip", "rar", "7z", "xz", "txz", "zst", "tbz2", "bz2"}},
            {"web page file", {"html"}},
            {"data file", {"json"}},
            {"code", {"js", "ts", "swift", "py", "css"}},
            {"camera RAW photo", {"dng", "cr2", "cr3", "nef", "arw", "raf", "orf", "rw2"}},
            {"audio", {"mp3", "m4a", "wav", "aiff", "flac"}},
            {"Photoshop design", {"psd"}},
            {"Sketch design", {"sketch"}},
            {"Figma design", {"fig"}},
            {"Illustrator design", {"ai"}},
            {"Lightroom catalogue", {"lrcat"}},
            {"ebook", {"epub"}},
        };
        auto* made = new DescriptionParser::WordMap<std::string>;
        for (const auto& [type, extensions] : rows)
            for (const char* extension : extensions) made->emplace(extension, type);
        return made;
    }();
    return table;
}

std::optional<std::string> fileTypeName(std::string_view name) {
    const std::string extension = ContentReader::extensionOf(name);
    if (extension.empty()) return std::nullopt;
    if (const auto found = typeNames().find(extension); found != typeNames().end()) return found->second;
    return upperCased(extension) + " file";
}

std::vector<std::string> typeHints(const SearchPlan& plan, IndexReader reader) {
    std::vector<std::string> lines;
    // The first four groups are taken before the tests below, so a group that is passed over is
    // not replaced by a later one.
    const size_t groups = std::min(plan.names.size(), hintedGroups);
    for (size_t i = 0; i < groups; ++i) {
        const std::vector<std::string>& group = plan.names[i];
        size_t own = group.size();
        // When the plan has these counts, a group without an entry counts as 0, and a negative
        // entry is raised to 0 before the cast, which would otherwise make it huge.
        if (plan.own) own = i < plan.own->size() ? static_cast<size_t>(std::max<int64_t>((*plan.own)[i], 0)) : 0;
        // Also passes over empty groups, which the call to front below relies on.
        if (std::min(own, group.size()) == 0) continue;
        const std::string& word = group.front();
        if (characterCount(word) < shortestWord) continue;
        if (auto line = hintFor(word, reader)) lines.push_back(std::move(*line));
    }
    return lines;
}

}  // namespace zarvo::AISearch
