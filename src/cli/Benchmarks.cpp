#include "cli/Benchmarks.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "cli/DevModeSteps.h"
#include "cli/ReportFormat.h"
#include "app/AppModel.h"
#include "index/FileIndex.h"
#include "plansearch/RulesPlan.h"
#include "plansearch/WordHits.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"
#include "search/Spotlight.h"
#include "search/Vocabulary.h"

namespace zarvo::Benchmarks {

using DevModes::Clock;
using DevModes::secondsSince;

namespace {

// Typed queries as a Linux home sees them: a document word, a dated one, a glob, the extension
// filter, a single letter, a negation, a camera-file regex, alternatives, a folder filter, a path.
const char* const kBenchQueries[] = {
    "invoice",    "invoice 2024",    "*.pdf",        "ext:jpg;png",         "a",
    "!draft pdf", "regex:^img_\\d+", "anna|invoice", "in:Documents report", "downloads/ setup",
};
const char* const kMemoryQueries[] = {"invoice", "a", "anna budget", "my smith invoice"};
const char* const kMemoryWords[] = {"anna", "budget", "smith", "invoice", "my"};
constexpr const char* kMemoryDescription = "my smith invoice";

void timing(std::string_view label, double seconds) { Report::printLine("%-28@ %8.3f s", {label, seconds}); }

// The first number after `field` in a /proc file of "Field:   123 kB" lines, in kB.
std::optional<double> procKilobytes(const char* path, std::string_view field) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size(), field) != 0) continue;
        char* end = nullptr;
        const double value = std::strtod(line.c_str() + field.size(), &end);
        if (end != line.c_str() + field.size()) return value;
    }
    return std::nullopt;
}

// The benchmark's walk starts at $TOVRICK_INDEX_ROOT when set, as the application's does.
std::string benchRoot() { return DeveloperSwitches::current().indexRoot.value_or("/"); }

}  // namespace

double footprintMB() {
    auto kilobytes = procKilobytes("/proc/self/smaps_rollup", "Pss:");
    if (!kilobytes) kilobytes = procKilobytes("/proc/self/status", "VmRSS:");
    return kilobytes ? *kilobytes / 1024.0 : -1;
}

NameSizes nameSizes(const FileIndex& index) {
    NameSizes sizes;
    for (size_t id = 1; id < index.count(); ++id) {
        if (index.isDeleted(static_cast<int64_t>(id))) continue;
        const size_t next = id + 1 < index.count() ? index.lowerOff[id + 1] : index.lower.size();
        const uint64_t bytes = next - index.lowerOff[id] - 1;
        if (index.flags[id] & EntryFlag::noisy) {
            ++sizes.other;
            sizes.otherBytes += bytes;
        } else {
            ++sizes.own;
            sizes.ownBytes += bytes;
        }
    }
    return sizes;
}

size_t wordStartCount(const FileIndex& index, std::string_view word, size_t cap) {
    const int stop = static_cast<int>(std::min<size_t>(cap, INT_MAX));
    return static_cast<size_t>(WordHits::count(index, {{std::string(word), false, stop}}).front());
}

std::string quotedQuery(std::string_view query) {
    return Report::format("%-22.22@", {"\"" + std::string(query) + "\""});
}

void runBench() {
    auto start = Clock::now();
    const bool lean = !Settings::d().getBool(SettingsKey::indexSystem);
    const FileIndex walked = FileIndex::scan(benchRoot(), {}, lean);
    timing("scan /", secondsSince(start));
    Report::printLine("entries: " + std::to_string(walked.count()) +
                      ", names: " + std::to_string(walked.names.size() >> 20) + " MB");

    start = Clock::now();
    const std::string bytes = walked.serialize(1);
    timing("serialise", secondsSince(start));
    Report::printLine("index file: " + std::to_string(bytes.size() / 1048576) + " MB");

    start = Clock::now();
    auto read = FileIndex::deserialize(bytes);
    timing("deserialise", secondsSince(start));
    if (!read) {
        // Everything after this point measures the index as read back.
        Report::printLine("the index file just written could not be read back");
        return;
    }
    const FileIndex& index = read->first;

    start = Clock::now();
    { const FileIndex dropped = index.compacted(); }
    timing("compact", secondsSince(start));

    for (const char* text : kBenchQueries) {
        const SearchQuery query(text, false);
        const std::string label = std::string("search \"") + text + "\"";
        start = Clock::now();
        const std::vector<int32_t> matches =
            SearchEngine::run(query, index, std::nullopt, {}).value_or(std::vector<int32_t>{});
        timing(label, secondsSince(start));

        start = Clock::now();
        const std::vector<int32_t> ranked = SearchEngine::rank(matches, query, index);
        timing("  rank " + std::to_string(matches.size()), secondsSince(start));
        for (size_t i = 0; i < std::min<size_t>(3, ranked.size()); ++i)
            Report::printLine("    " + index.path(ranked[i]));
    }

    ReadWriteLock unshared;
    start = Clock::now();
    const auto hits = SearchEngine::spotlight("invoice", 5000, GuardedIndex(unshared, index));
    timing("spotlight content: invoice", secondsSince(start));
    Report::printLine("    " + std::to_string(hits.size()) + " hits, first: " + (hits.empty() ? "-" : hits.front()));

    const std::string downloads = Paths::homeDir() + "/Downloads";
    const auto id = index.lookup(downloads);
    Report::printLine("lookup " + downloads + ": " + (id ? std::to_string(*id) : "missing"));
}

int memoryReport() {
    Report::printLine("start           %6.0f MB", {footprintMB()});
    AppModel& model = AppModel::shared();
    auto start = Clock::now();
    if (!DevModes::loadSavedIndex(model)) return 1;
    Report::printLine("index loaded    %6.0f MB  (%.2f s)", {footprintMB(), secondsSince(start)});

    NameSizes sizes;
    model.read([&](const FileIndex& index) { sizes = nameSizes(index); });
    Report::printLine("own files " + std::to_string(sizes.own) + " (" + std::to_string(sizes.ownBytes / 1048576) +
                      " MB of names), system and app files " + std::to_string(sizes.other) + " (" +
                      std::to_string(sizes.otherBytes / 1048576) + " MB of names)");

    start = Clock::now();
    Vocabulary::current(model.reader());
    Report::printLine("vocabulary      %6.0f MB  (%.2f s)", {footprintMB(), secondsSince(start)});

    for (const char* text : kMemoryQueries) {
        start = Clock::now();
        const auto result = DevModes::nameSearch(text, model);
        Report::printLine("search %@ %6.0f MB  (%.3f s, %d results)",
                          {quotedQuery(text), footprintMB(), secondsSince(start), result ? result->first.size() : 0});
    }

    const auto vocabulary = Vocabulary::current(model.reader());
    Report::printLine("vocabulary words: " + std::to_string(vocabulary->words.size()));
    for (const char* word : kMemoryWords) {
        start = Clock::now();
        const auto spellings = vocabulary->variants(word, 6);
        Report::printLine("  variants %@ %.3f s %@", {word, secondsSince(start), DevModes::joined(spellings, ",")});

        start = Clock::now();
        size_t count;
        model.read([&](const FileIndex& index) { count = wordStartCount(index, word, 4000); });
        Report::printLine("  wordStartCount %@ %.3f s (%d)", {word, secondsSince(start), count});
    }

    start = Clock::now();
    const SearchPlan plan = AISearch::rulesPlan(kMemoryDescription, model.reader(), DevModes::secondsSince1970());
    Report::printLine("rulesPlan       %.3f s", {secondsSince(start)});

    start = Clock::now();
    // Only what the run leaves behind is measured, not what it found.
    static_cast<void>(DevModes::planSearch(plan, model));
    Report::printLine("description     %6.0f MB  (%.3f s)", {footprintMB(), secondsSince(start)});
    return 0;
}

}  // namespace zarvo::Benchmarks
