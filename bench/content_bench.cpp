// Vocabulary, close matches and content reading at full size: the vocabulary of 2,000,000 names
// (build time and memory), close spellings of a typed word, close matches of 1, 2 and 8 words, and
// reading throughput of plain text and PDF.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "../tests/search/ContentFixtures.h"
#include "index/FileIndex.h"
#include "index/IndexReader.h"
#include "search/CloseMatches.h"
#include "search/ContentReader.h"
#include "search/QueryFilters.h"
#include "search/SearchQuery.h"
#include "search/Vocabulary.h"

namespace zarvo {
namespace {

// Times building a vocabulary over a large file index, finding close spellings and matches in it,
// and searching the text of files on disk. The benchmarks draw on two fixtures, an index in memory
// and a temporary folder of documents, each built on first use and then shared by later
// benchmarks. Each benchmark fetches its fixture before its timed loop, so the building stays out
// of the figures. Fixed seeds repeat the same fixtures from run to run of one build, as long as
// the machine's dictionary stays the same; main removes the folder at the end.
constexpr size_t entryTotal = 2'000'000;

// Lengths are in bytes, so a single accented letter in UTF-8 passes the two-byte minimum. The
// result must not be empty, because callers take a random number modulo its size.
std::vector<std::string> dictionaryWords() {
    std::vector<std::string> words;
    std::ifstream in("/usr/share/dict/words");
    for (std::string line; std::getline(in, line);)
        if (line.size() >= 2 && line.find('\'') == std::string::npos) words.push_back(line);
    if (words.empty()) {
        // No word list: syllables make words enough.
        static const char* syllables[] = {"ka", "ro", "mi", "te", "su", "na", "lo", "pe", "di", "vu"};
        // 10 x 10 x 10 gives 1,000 different words of six letters, from "kakaka" to "vuvuvu".
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 10; ++c) words.push_back(std::string(syllables[a]) + syllables[b] + syllables[c]);
    }
    return words;
}

// Folders of 50 entries, names of one to three dictionary words with numbers and extensions.
FileIndex& bigIndex() {
    // Built by the first caller and never deleted, so the returned reference stays valid until the
    // process ends.
    static FileIndex* index = [] {
        auto* built = new FileIndex;
        const std::vector<std::string> words = dictionaryWords();
        static const char* extensions[] = {".txt", ".pdf", ".jpg", ".docx", ".md", ".py", "", ".png"};
        std::mt19937 random(1215);
        const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        built->reserve(entryTotal);
        built->append("/", -1, true, false, 0, 0);
        // Parent 0 is the root appended just before, so these two entries must keep their order.
        int32_t folder = built->append("home", 0, true, false, 0, 0);
        std::vector<int32_t> folders{folder};
        std::string name;
        while (built->count() < entryTotal) {
            // About 2,000,000 / 50 = 40,000 entries become folders, which is where the average of
            // 50 entries a folder comes from. Parents are picked evenly among the folders made so
            // far, so the early ones end up fuller than the late ones.
            const bool isFolder = pick(50) == 0;
            name = words[pick(words.size())];
            if (pick(2)) name += (pick(2) ? " " : "_") + words[pick(words.size())];
            if (pick(4) == 0) {
                name += ' ';
                name += std::to_string(2000 + pick(26));
            }
            if (!isFolder) name += extensions[pick(std::size(extensions))];
            // The last argument stays below 1,600,000,000 + 67,108,864, which fits in uint32_t.
            const int32_t id =
                built->append(name, folders[pick(folders.size())], isFolder, false, static_cast<int64_t>(pick(1 << 20)),
                              1'600'000'000u + static_cast<uint32_t>(pick(1u << 26)));
            // A folder can be picked as a parent only once it has its id, so each parent comes
            // before its children and no cycle can form.
            if (isFolder) folders.push_back(id);
        }
        return built;
    }();
    return *index;
}

void BM_VocabularyBuild(benchmark::State& state) {
    const FileIndex& index = bigIndex();
    // Kept outside the loop because each pass's vocabulary goes out of scope with the pass; the
    // counters report the last one.
    size_t words = 0, bytes = 0;
    for (auto _ : state) {
        auto vocabulary = Vocabulary::build(index.lower, index.lowerOff, index.flags, TimePoint{});
        words = vocabulary->words.size();
        bytes = vocabulary->heldBytes();
        benchmark::DoNotOptimize(vocabulary);
    }
    state.counters["entries"] = static_cast<double>(index.count());
    state.counters["words"] = static_cast<double>(words);
    state.counters["memory MB"] = static_cast<double>(bytes) / 1e6;
}
// The passes are fixed at three, as each one goes through the whole index; the library would
// otherwise choose the number itself.
BENCHMARK(BM_VocabularyBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole call as searches make it: the copy taken under the lock, then the build.
void BM_VocabularyCurrent(benchmark::State& state) {
    FileIndex& index = bigIndex();
    ReadWriteLock lock;
    uint64_t serial = 0;
    for (auto _ : state) {
        ++serial;  // a replaced index each time, so that the cache never answers
        benchmark::DoNotOptimize(Vocabulary::current(IndexReader(lock, index, serial)));
    }
}
BENCHMARK(BM_VocabularyCurrent)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Variants(benchmark::State& state) {
    const FileIndex& index = bigIndex();
    // Static because the library may call this function several times while it settles on an
    // iteration count, and each call would otherwise build the vocabulary again.
    static const auto vocabulary = Vocabulary::build(index.lower, index.lowerOff, index.flags, TimePoint{});
    static const char* typed[] = {"recieve", "documnet", "phtoo", "invoise", "cat", "managment"};
    size_t i = 0, found = 0;
    for (auto _ : state) {
        // The typed words take turns, so the time is an average over them. With 8 iterations, for
        // example, "recieve" and "documnet" are looked up twice and the other four once.
        const auto variants = vocabulary->variants(typed[i++ % std::size(typed)], 6);
        found += variants.size();
        benchmark::DoNotOptimize(variants);
    }
    state.counters["variants/call"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Variants)->Unit(benchmark::kMillisecond);

// Typed words with a regional spelling or two close spellings each, as the pipeline builds them.
const std::vector<std::vector<std::string>>& typedGroups() {
    // Each group starts with the typed word, followed by its other spellings. The order of the
    // groups matters too: a benchmark argument of 2 takes the first two, "report" and "colour".
    static const std::vector<std::vector<std::string>> groups = {
        {"report", "reports", "repot"},
        {"colour", "color"},
        {"annual", "anual"},
        {"meeting", "meetings", "meting"},
        {"summer", "sumer"},
        {"project", "projects"},
        {"garden", "gardens"},
        {"house", "houses", "hose"},
    };
    return groups;
}

void BM_CloseMatches(benchmark::State& state) {
    FileIndex& index = bigIndex();
    const auto& all = typedGroups();
    // The argument must not exceed the number of groups, or the range would run past the end of
    // the list. Registering a count above 8 needs more groups first.
    const std::vector<std::vector<std::string>> groups(all.begin(), all.begin() + state.range(0));
    const QueryFilters filters(SearchQuery("", true), index);
    size_t found = 0;
    for (auto _ : state) {
        const auto ids = SearchEngine::closeMatches(groups, index, filters, StopToken{});
        // A call may give no result, which counts as 0. Unlike the sum in BM_Variants, this is the
        // last pass's count, since each pass asks the same question.
        found = ids ? ids->size() : 0;
        benchmark::DoNotOptimize(ids);
    }
    state.counters["words"] = static_cast<double>(groups.size());
    state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_CloseMatches)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

// Paths of the files on disk, with the sizes that turn times into throughput. The letter has no
// size because its benchmark reports time alone.
struct Documents {
    std::filesystem::path folder;
    std::string plain, pdf, letter;
    size_t plainBytes = 0, pdfBytes = 0;
};

// Pages of 60 lines of 12 random words, as a text page is laid out.
std::string pdfOfPages(int pages, const std::vector<std::string>& words) {
    std::mt19937 random(7);
    std::vector<std::string> streams;
    for (int p = 0; p < pages; ++p) {
        // Starts at height 760 with a line spacing of 12. The ' operator moves down before it
        // shows its text, so the first line lands at 748 and the sixtieth at 760 - 60 x 12 = 40,
        // still above the bottom edge.
        std::string stream = "BT /F1 10 Tf 40 760 Td 12 TL\n";
        for (int line = 0; line < 60; ++line) {
            stream += "(";
            for (int w = 0; w < 12; ++w) stream += words[random() % words.size()] + " ";
            stream += ") '\n";
        }
        streams.push_back(stream + "ET");
    }
    return test::makePdfFromStreams(streams);
}

const Documents& documents() {
    static const Documents* docs = [] {
        auto* d = new Documents;
        // A writable array, because mkdtemp replaces the six X's in place with the name it
        // creates.
        char pattern[] = "/tmp/zarvo-content-bench-XXXXXX";
        d->folder = mkdtemp(pattern);
        const std::vector<std::string> words = dictionaryWords();
        std::mt19937 random(3);
        std::string text;
        while (text.size() < 20'000'000) {
            text += words[random() % words.size()];
            // One separator in twelve on average is a line break, so lines average about twelve
            // words.
            text += random() % 12 == 0 ? "\n" : " ";
        }
        d->plain = (d->folder / "notes.txt").string();
        // The temporary stream closes at the end of the statement, so the file is flushed before a
        // benchmark opens it. The PDF and the letter are written the same way.
        std::ofstream(d->plain, std::ios::binary) << text;
        d->plainBytes = text.size();
        const std::string pdf = pdfOfPages(200, words);
        d->pdf = (d->folder / "report.pdf").string();
        std::ofstream(d->pdf, std::ios::binary) << pdf;
        d->pdfBytes = pdf.size();
        d->letter = (d->folder / "letter.docx").string();
        std::ofstream(d->letter, std::ios::binary) << test::makeDocx({"Dear Bob, see you on Monday"});
        return d;
    }();
    return *docs;
}

// A needle that is nowhere, so every byte of the text is searched.
void BM_ReadPlainText(benchmark::State& state) {
    const Documents& docs = documents();
    for (auto _ : state) benchmark::DoNotOptimize(ContentReader::contains(docs.plain, "zqxjv nowhere"));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(docs.plainBytes));
}
BENCHMARK(BM_ReadPlainText)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadPdf(benchmark::State& state) {
    const Documents& docs = documents();
    for (auto _ : state) benchmark::DoNotOptimize(ContentReader::contains(docs.pdf, "zqxjv nowhere"));
    // This counts the bytes of the PDF file, structure included, not those of the text taken from
    // it, so the rate doesn't compare directly with the plain text one.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(docs.pdfBytes));
    // The 200 must match the page count given to pdfOfPages in documents(). The library divides
    // the total by the measured time.
    state.counters["pages/s"] =
        benchmark::Counter(200.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// What reading a document costs beyond its text: a letter of one line.
void BM_ReadShortDocument(benchmark::State& state) {
    const Documents& docs = documents();
    for (auto _ : state) benchmark::DoNotOptimize(ContentReader::contains(docs.letter, "zqxjv nowhere"));
}
BENCHMARK(BM_ReadShortDocument)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarvo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The fixture object is never destroyed, so its folder is removed here, after the last
    // benchmark has read from it. The error code keeps a failed removal from throwing.
    std::filesystem::remove_all(zarvo::documents().folder, ignored);
    return 0;
}
