// Reading descriptions with their time phrases: the time of DescriptionParser::parse on each
// description of the time-phrase description table, in a pinned zone and locale. Prints the median
// over the descriptions.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/describe/TimePhrasesDescriptions.h"
#include "describe/DescriptionParser.h"
#include "platform/Calendar.h"

namespace zarvo {
namespace {

double fixedNow() { return *Calendar::date(2025, 5, 14, 12); }

void BM_ParseAllDescriptions(benchmark::State& state) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB", "GB");
    const double now = fixedNow();
    const auto& cases = test::descriptions();
    for (auto _ : state)
        for (const test::DescriptionCase& row : cases)
            benchmark::DoNotOptimize(DescriptionParser::parse(row.description, now));
    state.counters["descriptions/s"] = benchmark::Counter(static_cast<double>(cases.size()),
                                                          benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseAllDescriptions)->Unit(benchmark::kMicrosecond);

// Each description's own median over many parses, then the median and the slowest of those.
void printPerDescriptionMedians() {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB", "GB");
    const double now = fixedNow();
    constexpr int runs = 301;
    std::vector<double> medians;
    for (const test::DescriptionCase& row : test::descriptions()) {
        std::vector<double> times;
        times.reserve(runs);
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(DescriptionParser::parse(row.description, now));
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
        medians.push_back(times[runs / 2]);
    }
    std::sort(medians.begin(), medians.end());
    std::printf("DescriptionParser::parse over %zu descriptions: median %.2f us, slowest description %.2f us\n",
                medians.size(), medians[medians.size() / 2], medians.back());
}

}  // namespace
}  // namespace zarvo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zarvo::printPerDescriptionMedians();
    return 0;
}
