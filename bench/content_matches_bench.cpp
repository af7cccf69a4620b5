// Content matches over a generated home of 2,000 small documents (plain text, Markdown, PDF, docx
// and odt), read by the program's own text search: the whole compute() of a two-word search whose
// words only the oldest documents hold, so every file is read. Cold runs drop the tree's pages
// from the page cache first (posix_fadvise), warm runs follow a run that read them. Each run is
// compared with the text search's 3 s bound.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../tests/search/ContentFixtures.h"
#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "plansearch/ContentMatches.h"
#include "search/IndexedTextSearch.h"
#include "search/SearchQuery.h"
#include "support/StandaloneModel.h"

namespace zarvo {
namespace {

constexpr size_t kDocuments = 2000;
constexpr size_t kMentioning = 5;  // the oldest ones
constexpr char kTyped[] = "stamp duty";

struct Home {
    test::StandaloneModel standalone;
    test::TempDir tree;
    std::vector<std::string> files;
    uint64_t bytes = 0;
};

std::string sentence(std::mt19937& random, size_t words) {
    static const char* vocabulary[] = {"meeting", "garden",  "invoice", "holiday", "report", "budget", "letter",
                                       "school",  "family",  "project", "summer",  "plan",   "notes",  "receipt",
                                       "house",   "council", "water",   "energy",  "travel", "review"};
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        if (i) text += ' ';
        text += vocabulary[random() % std::size(vocabulary)];
    }
    return text;
}

Home* made = nullptr;  // removed at the end of main

Home& home() {
    if (!made)
        made = [] {
            auto* h = new Home;
            std::mt19937 random(2000);
            const std::filesystem::path root = h->tree.path();
            static const char* kinds[] = {".txt", ".txt", ".md", ".pdf", ".docx", ".odt"};
            for (size_t i = 0; i < kDocuments; ++i) {
                const std::string kind = kinds[i % std::size(kinds)];
                const std::string folder = test::numbered("folder", i / 100, "");
                const std::string path = (root / folder / test::numbered("document ", i, kind)).string();
                // i counts from the oldest: the first few mention the words.
                // The words come first: text beyond the edge of a PDF page is not on the page.
                const std::string text = (i < kMentioning ? "the stamp duty is due " : "") + sentence(random, 60);
                std::string content;
                if (kind == ".pdf") content = test::makePdf({text});
                else if (kind == ".docx") content = test::makeDocx({text});
                else if (kind == ".odt") content = test::makeOdt({text});
                else content = text;
                test::writeFile(path, content);
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                ::fdatasync(fd);  // written back, so that a cold run can drop the pages
                const time_t mtime = 1'600'000'000 + static_cast<time_t>(i) * 3600;
                const timespec times[2] = {{mtime, 0}, {mtime, 0}};
                ::futimens(fd, times);
                ::close(fd);
                h->files.push_back(path);
                h->bytes += content.size();
            }
            test::MirrorIndex mirror{root};
            mirror.index.graft(FileIndex::scan(root.string(), {}, false), mirror.folderId, false);
            h->standalone.model.keeper().live().install(std::move(mirror.index));
            setenv("TOVRICK_HOME", root.c_str(), 1);
            return h;
        }();
    return *made;
}

void dropPages(const Home& h) {
    for (const std::string& path : h.files) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void run(benchmark::State& state, bool cold) {
    Home& h = home();
    const SearchQuery query(kTyped, true);
    std::vector<double> seconds;
    size_t found = 0;
    if (!cold) ContentMatches::compute(query, {}, h.standalone.model.reader(), 100, StopToken{});
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropPages(h);
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        const auto matches = ContentMatches::compute(query, {}, h.standalone.model.reader(), 100, StopToken{});
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        found = matches ? matches->added : 0;
    }
    std::sort(seconds.begin(), seconds.end());
    const double bound = std::chrono::duration<double>(IndexedTextSearch::Bounds{}.time).count();
    const double median = seconds[seconds.size() / 2], slowest = seconds.back();
    std::printf(
        "compute (%s page cache) over %zu documents, %.1f MB: median %.3f s, slowest %.3f s; "
        "%zu of %zu mentioning files found; %.2f s (%.0f%%) inside the %.0f s bound at the slowest\n",
        cold ? "cold" : "warm", kDocuments, static_cast<double>(h.bytes) / 1e6, median, slowest, found, kMentioning,
        bound - slowest, 100.0 * (bound - slowest) / bound, bound);
    state.counters["found"] = static_cast<double>(found);
    state.counters["median s"] = median;
    state.counters["share of bound"] = slowest / bound;
}

void BM_ComputeWarm(benchmark::State& state) { run(state, false); }
void BM_ComputeCold(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ComputeWarm)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_ComputeCold)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
}  // namespace zarvo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete zarvo::made;
    return 0;
}
