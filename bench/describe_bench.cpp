// Reading descriptions: the time of DescriptionParser::parse on 50 varied descriptions (names,
// kinds, places, sizes, content phrases, held files, times, other scripts, translations), on
// descriptions in the built-in packs' languages beside their English counterparts, and on the
// time-phrase description table, in a pinned zone and locale. Prints the medians over each list.
// Long hostile descriptions show how the time grows with the length.

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "../tests/describe/ForeignDescriptions.h"
#include "../tests/describe/TimePhrasesDescriptions.h"
#include "Medians.h"
#include "describe/DescriptionParser.h"
#include "platform/Calendar.h"

namespace zarvo {
namespace {

constexpr std::array<const char*, 50> descriptions = {
    "the pdf I downloaded this morning",
    "report for the tax office",
    "invoice pdf from john",
    "notes from the video shoot",
    "the photo that john sent",
    "folder full of photos",
    "my documents folder",
    "documents about the lease",
    "a Little cat drawing",
    "long video of the wedding",
    "a long letter",
    "source code for the parser",
    "a pdf that mentions the budget review",
    "a folder containing pdfs",
    "holiday folder full of photos from rome and paris",
    "screenshot of the error message yesterday",
    "the biggest video in downloads",
    "spreadsheet with the quarterly numbers from last week",
    "My Photos from Tom's party last summer",
    "presentation deck for the board meeting in march",
    "scanned receipts from the hardware store",
    "the latest version of my CV",
    "oldest backup zip on the desktop",
    "song recordings from 2019",
    "tiny icons for the app",
    "email from Sarah about the contract",
    "ebook I bought about gardening",
    "installer for the printer driver",
    "font files for the wedding invitations",
    "budget spreadsheet for the marketing team",
    "photos from about 3 weeks ago",
    "files from a couple of days ago",
    "between 3 and 5 march",
    "the essay I wrote for school two years ago",
    "kindle books about history",
    "podcast episode about space",
    "a document that says please sign here",
    "keynote slides from the conference",
    "my resume",
    "Café’s Résumé-2024.pdf",
    "写真のファイル",
    "我的照片",
    "ภาพถ่ายแมว",
    "фото отпуск прошлым летом",
    "the pdf that talks about solar panels on the roof",
    "large archive with old photos",
    "script that renames files",
    "folder of invoices from Acme Corp for the last quarter",
    "pictures of grandma from christmas",
    "a b c d e f g h i j k l m n o p",
};

constexpr double now = 1'749'556'800;  // 10 June 2025, 12:00 UTC

void BM_ParseAllDescriptions(benchmark::State& state) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    for (auto _ : state)
        for (const char* description : descriptions)
            benchmark::DoNotOptimize(DescriptionParser::parse(description, now));
    state.counters["descriptions/s"] =
        benchmark::Counter(static_cast<double>(descriptions.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseAllDescriptions)->Unit(benchmark::kMicrosecond);

void BM_ParseTranslation(benchmark::State& state) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    const Translator::Result dutch{
        .language = "nl",
        .english = "holiday photos of grandma from last summer",
        .tokens = {"vakantie", "foto's", "van", "oma", "van", "afgelopen", "zomer"},
        .wordEnglish = {"holiday", "photos", "of", "grandma", "of", "past", "summer"},
    };
    for (auto _ : state) benchmark::DoNotOptimize(DescriptionParser::parse("vakantie foto's van oma", dutch, now));
}
BENCHMARK(BM_ParseTranslation)->Unit(benchmark::kMicrosecond);

// Long descriptions made to be slow: n different words, and n times "the". The fitted complexity
// says whether the parse stays linear in the length.
std::string repeated(const std::string& word, int64_t n, bool numbered) {
    std::string text;
    for (int64_t i = 0; i < n; ++i) text += word + (numbered ? std::to_string(i) : "") + " ";
    return text;
}

void BM_ParseManyDifferentWords(benchmark::State& state) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    const std::string text = repeated("word", state.range(0), true);
    for (auto _ : state) benchmark::DoNotOptimize(DescriptionParser::parse(text, now));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseManyDifferentWords)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_ParseRunOfThe(benchmark::State& state) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    const std::string text = repeated("the", state.range(0), false);
    for (auto _ : state) benchmark::DoNotOptimize(DescriptionParser::parse(text, now));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseRunOfThe)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// n times "fotos de ayer": Spanish, so every phrase, "ago" and word step of the rewrite walks the
// whole text, and each "ayer" is a phrase to replace.
void BM_ParseSpanishRun(benchmark::State& state) {
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
    const std::string text = repeated("fotos de ayer", state.range(0), false);
    for (auto _ : state) benchmark::DoNotOptimize(DescriptionParser::parse(text, now));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseSpanishRun)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// The varied descriptions, the descriptions in other languages beside their English, then the
// time-phrase description table.
void printPerDescriptionMedians() {
    {
        Calendar::ScopedPin pin("Europe/Berlin", "en_GB");
        bench::printMedians("DescriptionParser::parse", "varied descriptions", descriptions.size(),
                            [](size_t i) { benchmark::DoNotOptimize(DescriptionParser::parse(descriptions[i], now)); });
    }
    Calendar::ScopedPin pin("Europe/Berlin", "en_GB", "GB");
    // Each description in one of the built-in packs' languages, then its English counterpart: the
    // rewrite into English should cost no more than the English reading itself.
    const auto& foreign = test::foreignDescriptions();
    bench::printMedians("DescriptionParser::parse", "descriptions in other languages", foreign.size(), [&](size_t i) {
        benchmark::DoNotOptimize(DescriptionParser::parse(foreign[i].description, test::foreignNow));
    });
    bench::printMedians("DescriptionParser::parse", "English counterparts", foreign.size(), [&](size_t i) {
        benchmark::DoNotOptimize(DescriptionParser::parse(foreign[i].english, test::foreignNow));
    });
    const double tableNow = *Calendar::date(2025, 5, 14, 12);
    const auto& table = test::descriptions();
    bench::printMedians("DescriptionParser::parse", "time-phrase descriptions", table.size(), [&](size_t i) {
        benchmark::DoNotOptimize(DescriptionParser::parse(table[i].description, tableNow));
    });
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
