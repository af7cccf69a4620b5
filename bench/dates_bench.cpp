// Reading date phrases: the time of DateRanges::read on each phrase of the reader's test table
// (found and not found), in a pinned zone and locale. Prints the median over the phrases.

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "Medians.h"

#include "describe/DateRanges.h"
#include "platform/Calendar.h"

namespace zarvo {
namespace {

// Times one date reader over a fixed list of phrases in two ways: a benchmark loop gives the speed
// over the whole list, then a separate pass gives each phrase its own median. Both pin the
// calendar before they work out the current time, so the machine's own settings and date don't
// change what is measured. The array's size is written out: a phrase too many doesn't compile, and
// one too few leaves a null pointer that std::string can't be built from.
constexpr std::array<const char*, 50> phrases = {
    " photos from about 3 weeks ago ",
    " a week or so ago ",
    " 2 to 3 months ago ",
    " files from a couple of days ago ",
    " between 3 and 5 march ",
    " invoices from march to may for acme ",
    " from november to february ",
    " from december to january ",
    " march may 2023 ",
    " between may and june ",
    " 2019 2021 ",
    " 2019 2025 ",
    " from 2010 to 2020 ",
    " between 30 december 2024 and 2 january 2025 ",
    " since march ",
    " from march onwards ",
    " after christmas ",
    " before 05 03 2024 ",
    " before 31 december ",
    " before christmas ",
    " notes since 31 april ",
    " since 29 february ",
    " christmas 2023 ",
    " christmas ",
    " this time last year ",
    " march 2023 ",
    " last year ",
    " march last year ",
    " early march ",
    " late february 2024 ",
    " tax papers end of 2023 ",
    " end of the year ",
    " q3 ",
    " report for the last quarter of 2024 ",
    " second half of 2022 ",
    " 13 03 2024 ",
    " summer holidays last year ",
    " winter this year ",
    " week of may 5 ",
    " the year before last ",
    " may 5 last year ",
    " photos i may or may not have edited ",
    " in may ",
    " may 2023 report ",
    " the report i may have saved last year ",
    " 99999999999 years ago ",
    " 2 to 99999999999 years ago ",
    " the pdf i downloaded this morning ",
    " budget spreadsheet for the marketing team ",
    " between 3 and 5 june ",
};

// Call this with the pin in place, so that noon on 10 June 2025 is taken in the pinned zone.
double fixedNow() { return *Calendar::date(2025, 6, 10, 12); }

void BM_ReadAllPhrases(benchmark::State& state) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    const double now = fixedNow();
    for (auto _ : state) {
        for (const char* phrase : phrases) {
            // Each call gets a fresh string, so none sees text left by an earlier one. The copy is
            // part of the measured time.
            std::string text = phrase;
            benchmark::DoNotOptimize(DateRanges::read(text, now));
        }
    }
    // The library multiplies the 50 phrases by the iterations before dividing by time: 1,000
    // passes in 2 s give 25,000 phrases a second.
    state.counters["phrases/s"] =
        benchmark::Counter(static_cast<double>(phrases.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadAllPhrases)->Unit(benchmark::kMicrosecond);

// Needs its own pin, as the benchmark's ended with that function. With the default 301 runs, it
// makes 50 x 301 = 15,050 calls.
void printPerPhraseMedians() {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    const double now = fixedNow();
    bench::printMedians("DateRanges::read", "phrases", phrases.size(), [&](size_t i) {
        std::string text = phrases[i];
        benchmark::DoNotOptimize(DateRanges::read(text, now));
    });
}

}  // namespace
}  // namespace zarvo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs whichever benchmarks the command line selected.
    zarvo::printPerPhraseMedians();
    return 0;
}
