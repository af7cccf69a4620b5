// Name search over a synthetic index of 2,000,000 entries: run() for rare and frequent needles of
// 1, 2, 4 and 8 bytes, a regex, a glob and an alternative of 10 words, and rank() of 10k, 100k and
// 1M ids. Each prints "floor ms": one plain memmem pass over the whole lower-case buffer for the
// same needle, the least any scan can cost, and "x floor", the measured time over it.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "index/FileIndex.h"
#include "search/SearchEngine.h"

namespace zarvo {
namespace {

constexpr size_t entryTotal = 2'000'000;

// Realistic names: words, numbers, dates, copies, extensions, a few accented and CJK ones. One
// name in 20,000 carries a rare marker, so the rare needles have about a hundred hits.
FileIndex makeIndex() {
    static constexpr std::array<std::string_view, 40> words = {
        "report", "invoice", "IMG", "DSC", "notes", "budget", "project", "draft", "final", "summary",
        "meeting", "R\xC3\xA9sum\xC3\xA9", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "test", "main", "index",
        "utils", "config", "README", "package", "module", "Component", "service", "handler", "backup",
        "Screenshot", "src", "docs", "assets", "images", "styles", "vacation", "Tax Return", "Photos",
        "Music", "Downloads", "Thesis", "node_modules", "cache",
    };
    static constexpr std::array<std::string_view, 16> extensions = {
        ".txt", ".pdf", ".jpg", ".JPG", ".png", ".js", ".ts", ".py", ".cpp", ".h",
        ".json", ".md", ".docx", ".mp3", ".zip", "",
    };
    static constexpr std::array<std::string_view, 4> rareMarkers = {"~", "qz", "zqxj", "kvrtzplm"};
    std::mt19937 random(20261215);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };

    FileIndex index;
    index.reserve(entryTotal);
    std::vector<int32_t> folders{index.append("", -1, true, false, 0, 0)};
    std::string name;
    while (index.count() < entryTotal) {
        const int32_t parent = folders[folders.size() > 64 ? folders.size() - 1 - pick(64) : pick(folders.size())];
        const bool folder = pick(8) == 0;
        name.assign(words[pick(words.size())]);
        switch (pick(4)) {
            case 0: name += "_" + std::to_string(pick(5000)); break;
            case 1: name += " "; name.append(words[pick(words.size())]); break;
            case 2: name += "-" + std::to_string(2015 + pick(11)); break;
            default: name += " (" + std::to_string(1 + pick(9)) + ")"; break;
        }
        if (pick(20000) == 0) name.append(rareMarkers[pick(rareMarkers.size())]);
        if (!folder) name.append(extensions[pick(extensions.size())]);
        const int32_t id = index.append(name, parent, folder, false, static_cast<int64_t>(pick(1 << 20)),
                                        1'600'000'000u + static_cast<uint32_t>(pick(200'000'000)));
        if (folder) folders.push_back(id);
    }
    return index;
}

FileIndex& theIndex() {
    static FileIndex index = makeIndex();
    return index;
}

// The physical floor: every occurrence of the needle found by memmem, nothing else.
double floorMs(std::string_view needle) {
    const std::string& lower = theIndex().lower;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        size_t hits = 0;
        const char* at = lower.data();
        const char* end = lower.data() + lower.size();
        while (const void* found = memmem(at, static_cast<size_t>(end - at), needle.data(), needle.size())) {
            ++hits;
            at = static_cast<const char*>(found) + 1;
        }
        benchmark::DoNotOptimize(hits);
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void report(benchmark::State& state, double floor, size_t found) {
    state.counters["floor ms"] = floor;
    state.counters["found"] = static_cast<double>(found);
}

void runQuery(benchmark::State& state, const std::string& text, std::string_view floorNeedle) {
    FileIndex& index = theIndex();
    const SearchQuery query(text, false);
    const SearchEngine::CancelTest never = [] { return false; };
    size_t found = 0;
    for (auto _ : state) {
        const auto ids = SearchEngine::run(query, index, std::nullopt, never);
        found = ids ? ids->size() : 0;
        benchmark::DoNotOptimize(ids);
    }
    report(state, floorMs(floorNeedle), found);
}

void BM_RunRare(benchmark::State& state) {
    static constexpr std::array<const char*, 4> needles = {"~", "qz", "zqxj", "kvrtzplm"};
    const char* needle = needles[static_cast<size_t>(state.range(0))];
    runQuery(state, std::string("\"") + needle + "\"", needle);
}
BENCHMARK(BM_RunRare)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_RunFrequent(benchmark::State& state) {
    static constexpr std::array<const char*, 4> needles = {"e", "re", "test", "document"};
    const char* needle = needles[static_cast<size_t>(state.range(0))];
    runQuery(state, std::string("\"") + needle + "\"", needle);
}
BENCHMARK(BM_RunFrequent)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_RunRegex(benchmark::State& state) { runQuery(state, "regex:^img_\\d+\\.jpg$", "img_"); }
BENCHMARK(BM_RunRegex)->Unit(benchmark::kMillisecond);

void BM_RunGlob(benchmark::State& state) { runQuery(state, "*report*.pdf", "report"); }
BENCHMARK(BM_RunGlob)->Unit(benchmark::kMillisecond);

void BM_RunAnyOfTen(benchmark::State& state) {
    runQuery(state, "invoice|budget|thesis|vacation|summary|meeting|draft|notes|music|photos", "photos");
}
BENCHMARK(BM_RunAnyOfTen)->Unit(benchmark::kMillisecond);

void BM_Rank(benchmark::State& state) {
    const FileIndex& index = theIndex();
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<int32_t> ids;
    ids.reserve(count);
    for (size_t i = 0; i < count; ++i) ids.push_back(static_cast<int32_t>(1 + i * (entryTotal - 1) / count));
    const SearchQuery query("report", false);
    for (auto _ : state) {
        auto ranked = SearchEngine::rank(ids, query, index);
        benchmark::DoNotOptimize(ranked.data());
    }
    report(state, floorMs("report"), count);
}
BENCHMARK(BM_Rank)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarvo

BENCHMARK_MAIN();
