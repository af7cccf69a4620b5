// Name search over a synthetic index of 2,000,000 entries: run() for rare and frequent needles of
// 1, 2, 4 and 8 bytes, a regex, a glob and an alternative of 10 words, runHead() of the first 50 of
// the frequent needles, and rank() of 10k, 100k and 1M ids. Each prints "floor ms": one plain memmem
// pass over the whole lower-case buffer for the same needle, the least any scan can cost, and "x
// floor", the measured time over it.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "SyntheticIndex.h"
#include "index/FileIndex.h"
#include "search/SearchEngine.h"

namespace zarvo {
namespace {

using bench::entryTotal;
using bench::floorMs;
using bench::theIndex;

void report(benchmark::State& state, double floor, size_t found) {
    state.counters["floor ms"] = floor;
    state.counters["found"] = static_cast<double>(found);
}

void runQuery(benchmark::State& state, const std::string& text, std::string_view floorNeedle) {
    FileIndex& index = theIndex();
    const SearchQuery query(text, false);
    const StopToken never;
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

// The first 50 of a listing, which needs few of the many names that hold a frequent needle.
void BM_HeadFrequent(benchmark::State& state) {
    static constexpr std::array<const char*, 4> needles = {"e", "re", "test", "document"};
    const char* needle = needles[static_cast<size_t>(state.range(0))];
    const FileIndex& index = theIndex();
    const SearchQuery query(needle, false);
    const StopToken never;
    size_t found = 0;
    for (auto _ : state) {
        const auto head = SearchEngine::runHead(query, index, never, 50);
        found = head ? head->total : 0;
        benchmark::DoNotOptimize(head);
    }
    report(state, floorMs(needle), found);
}
BENCHMARK(BM_HeadFrequent)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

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
