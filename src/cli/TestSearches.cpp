/*
 * Turns a text of test searches into descriptions paired with compiled patterns, and scores a
 * result list by where the first matching name stands. Reading checks size and encoding, then
 * parsing splits the text into views of its lines and copies out what it keeps. Scoring
 * lower-cases each name before the pattern is applied, and its position can then be worded for a
 * report.
 */
#include "cli/TestSearches.h"

#include <algorithm>
#include <mutex>

#include "app/AppModel.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

#include <unicode/locid.h>

namespace zarvo::TestSearches {

namespace {

// Line feed, vertical tab, form feed, carriage return (also before a line feed), U+0085, U+2028
// and U+2029: the length of the line break at `i`, 0 when there is none.
size_t breakLength(std::string_view text, size_t i) {
    // Reads past the end give 0, so a break sequence cut off by the end of the text is not
    // matched.
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(at < text.size() ? text[at] : 0); };
    const unsigned char c = byte(i);
    // Taking both bytes together keeps a CR LF pair from counting as two lines, which would shift
    // the reported line numbers.
    if (c == '\r') return byte(i + 1) == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && byte(i + 1) == 0x85) return 2;
    if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) return 3;
    return 0;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size();) {
        if (const size_t length = breakLength(text, i)) {
            out.push_back(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    // A last line without a break is kept, while a closing break adds no empty line: "a\n\nb\n"
    // gives "a", "" and "b".
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

}  // namespace

Parsed parse(std::string_view text) {
    Parsed parsed;
    const auto all = lines(text);
    for (size_t number = 1; number <= all.size(); ++number) {
        const std::string_view line = all[number - 1];
        if (line.empty() || line.front() == '#') continue;
        // Leading tabs are passed over: in "\tred car\tcar" the description starts at 1 and ends
        // at the tab at 8, leaving "car" as the pattern. Later tabs belong to the pattern.
        const size_t start = line.find_first_not_of('\t');
        if (start == std::string_view::npos) continue;
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos || tab + 1 == line.size()) continue;
        const std::string_view pattern = line.substr(tab + 1);
        auto compiled = Regex::compile(pattern);
        if (!compiled) {
            parsed.badPatterns.push_back({number, std::string(pattern)});
            continue;
        }
        parsed.searches.push_back({std::string(line.substr(start, tab - start)), std::move(*compiled)});
    }
    return parsed;
}

std::string location(const std::string& fileName) {
    if (const auto& path = DeveloperSwitches::current().tests) return *path;
    return Paths::homeDir() + "/Downloads/zarvo-test-searches/" + fileName;
}

std::optional<Parsed> read(const std::string& path) {
    // A developer's list of searches: a few megabytes at the very most.
    constexpr size_t kMaxBytes = 64u << 20;
    const auto text = readRegularFile(path, kMaxBytes);
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return parse(*text);
}

std::string lowerCased(std::string_view name) {
    icu::UnicodeString decoded = decodeUtf8(name);
    // The root locale keeps the mapping independent of the user's language; Turkish rules would
    // map "I" to a dotless letter.
    decoded.toLower(icu::Locale::getRoot());
    return toUtf8(decoded);
}

std::optional<size_t> place(const std::vector<int32_t>& ids, const Regex& test, AppModel& model) {
    // All names are looked up within one read of the index, which the ids must belong to.
    return model.read([&](const FileIndex& index) -> std::optional<size_t> {
        const size_t scanned = std::min<size_t>(50, ids.size());
        for (size_t i = 0; i < scanned; ++i) {
            if (test.contains(lowerCased(index.name(ids[i])))) return i + 1;
        }
        return std::nullopt;
    });
}

std::string at(std::optional<size_t> position) { return position ? "#" + std::to_string(*position) : "not in top 50"; }

}  // namespace zarvo::TestSearches
