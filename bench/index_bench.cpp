// The file index at the size of a full disk: 2,000,000 entries with names like those found on a
// real machine. Prints the append rate, the memory per entry, serialize and deserialize
// throughput and the compaction time.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "index/FileIndex.h"

namespace zarvo {
namespace {

// Builds a made-up folder tree as a plain list of appends, replays that list into a FileIndex, and
// measures the index with Google Benchmark. The recipe and the index filled from it are
// function-local statics, built on first use and then shared, so a benchmark that only reads can
// borrow them while one that changes the index must copy it. Memory per entry is the growth of the
// heap in use across one build or compaction, divided by the entries in the result.
constexpr size_t entryTotal = 2'000'000;

// The appends of one walk, recorded up front so that only the index's own work is measured.
struct Recipe {
    // Position of the parent in this same recipe, -1 for the root. A parent stands before its
    // children.
    std::vector<int32_t> parents;
    std::vector<uint8_t> folders;
    // End offset of each name in the joined names, so a name begins where the one before it ends.
    // With ends 0, 3, 9 over "srcmain.c", entry 0 is empty, entry 1 is "src" and entry 2 is
    // "main.c".
    std::vector<uint32_t> nameEnds;
    std::string names;

    std::string_view name(size_t i) const {
        const size_t begin = i == 0 ? 0 : nameEnds[i - 1];
        return std::string_view(names).substr(begin, nameEnds[i] - begin);
    }
};

Recipe makeRecipe() {
    // UTF-8 bytes are written as hex escapes. One literal is split after \x9C because the
    // following "be" are hex digits too and would be read as part of the escape.
    static constexpr std::array<std::string_view, 48> words = {
        "report",
        "invoice",
        "IMG",
        "DSC",
        "notes",
        "budget",
        "project",
        "draft",
        "final",
        "summary",
        "meeting",
        "R\xC3\xA9sum\xC3\xA9",
        "\xC3\x9C"
        "bersicht",
        "caf\xC3\xA9",
        "\xE6\x97\xA5\xE6\x9C\xAC",
        "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5",
        "test",
        "main",
        "index",
        "utils",
        "config",
        "README",
        "package",
        "module",
        "Component",
        "service",
        "handler",
        "backup",
        "Screenshot",
        "src",
        "lib",
        "docs",
        "assets",
        "images",
        "fonts",
        "styles",
        "vacation",
        "Tax Return",
        "node_modules",
        "Library",
        "cache",
        "__pycache__",
        "locale",
        "share",
        "Photos",
        "Music",
        "Downloads",
        "Thesis",
    };
    static constexpr std::array<std::string_view, 20> extensions = {
        ".txt",  ".pdf", ".jpg",  ".JPG",  ".png", ".js",  ".ts",  ".py",   ".cpp", ".h",
        ".json", ".md",  ".docx", ".xlsx", ".mp3", ".mov", ".zip", ".so.1", ".o",   "",
    };
    // A fixed seed gives the same tree on each run, so figures from different runs compare the
    // same work.
    std::mt19937 random(20261215);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };

    // The names that recur all over a real disk, in every project and package.
    static constexpr std::array<std::string_view, 16> commonFiles = {
        "index.js", "README.md",  "package.json",   "__init__.py", ".DS_Store",   "Info.plist", "LICENSE",   "Makefile",
        "main.c",   "index.d.ts", "CMakeLists.txt", ".gitignore",  "config.json", "icon.png",   "style.css", "test.py",
    };
    static constexpr std::array<std::string_view, 10> commonFolders = {
        "src", "lib", "test", "docs", "Resources", "Contents", "bin", "include", "en.lproj", ".git",
    };

    Recipe recipe;
    recipe.parents.reserve(entryTotal);
    recipe.folders.reserve(entryTotal);
    recipe.nameEnds.reserve(entryTotal);
    recipe.names.reserve(entryTotal * 24);
    const auto add = [&](int32_t parent, bool folder) {
        recipe.parents.push_back(parent);
        recipe.folders.push_back(folder);
        // The root fails the first test, draws no random number and keeps an empty name. About a
        // third of the other entries take a common name whole; siblings may end up with equal
        // names.
        if (parent >= 0 && pick(3) == 0) {
            recipe.names.append(folder ? commonFolders[pick(commonFolders.size())]
                                       : commonFiles[pick(commonFiles.size())]);
        } else if (parent >= 0) {
            recipe.names.append(words[pick(words.size())]);
            // Four equally likely endings, such as "report_17", "report budget", "report-2015" to
            // "report-2025", or "report (1)" to "report (9)".
            switch (pick(4)) {
                case 0: recipe.names += "_" + std::to_string(pick(3000)); break;
                case 1:
                    recipe.names += " ";
                    recipe.names.append(words[pick(words.size())]);
                    break;
                case 2: recipe.names += "-" + std::to_string(2015 + pick(11)); break;
                default: recipe.names += " (" + std::to_string(1 + pick(9)) + ")"; break;
            }
            // One of the 20 extensions is empty, so some files have none.
            if (!folder) recipe.names.append(extensions[pick(extensions.size())]);
        }
        // Recorded for the root as well, which keeps the four arrays aligned by position.
        recipe.nameEnds.push_back(static_cast<uint32_t>(recipe.names.size()));
        return static_cast<int32_t>(recipe.parents.size() - 1);
    };

    // Breadth first, as wide and as deep as a real disk: folders of 3 to 40 entries, a sixth folders.
    std::vector<int32_t> pending{add(-1, true)};
    // The queue grows while it is walked, hence an index instead of an iterator, which push_back
    // could invalidate. A folder has 21.5 children on average, about 3.6 of them folders, so the
    // queue tends to outgrow its consumption until the total is reached.
    for (size_t next = 0; next < pending.size() && recipe.parents.size() < entryTotal; ++next) {
        const size_t children = 3 + pick(38);
        for (size_t c = 0; c < children && recipe.parents.size() < entryTotal; ++c) {
            const bool folder = pick(6) == 0;
            const int32_t id = add(pending[next], folder);
            if (folder) pending.push_back(id);
        }
    }
    return recipe;
}

const Recipe& recipe() {
    static const Recipe made = makeRecipe();
    return made;
}

// Parents are passed as recipe positions, so this depends on append numbering entries from 0 in
// call order.
FileIndex build(const Recipe& from) {
    FileIndex index;
    index.reserve(entryTotal);
    for (size_t i = 0; i < from.parents.size(); ++i) {
        index.append(from.name(i), from.parents[i], from.folders[i], false, static_cast<int64_t>(i * 37 % 100'000),
                     1'700'000'000u + static_cast<uint32_t>(i));
    }
    return index;
}

// glibc counts large blocks obtained by mmap apart from the ordinary heap; big arrays land there,
// so both figures are added.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

const FileIndex& builtIndex() {
    static const FileIndex index = build(recipe());
    return index;
}

void BM_Append(benchmark::State& state) {
    const Recipe& from = recipe();
    double bytesPerEntry = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        // Destroyed at the end of each iteration, so the next starting figure excludes it; its
        // destruction is timed too.
        FileIndex index = build(from);
        bytesPerEntry = static_cast<double>(heapInUse() - before) / static_cast<double>(index.count());
        benchmark::DoNotOptimize(index.lower.data());
    }
    // The library multiplies the value by the iterations and divides by the time: 2,000,000
    // entries at half a second per iteration give 4,000,000 per second.
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(from.parents.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/entry"] = bytesPerEntry;
    state.counters["name bytes/entry"] = static_cast<double>(from.names.size()) / static_cast<double>(entryTotal);
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Serialize(benchmark::State& state) {
    const FileIndex& index = builtIndex();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string data = index.serialize(42);
        bytes = data.size();
        benchmark::DoNotOptimize(data.data());
    }
    // Expects the total over all iterations, not the bytes of one.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["file MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Deserialize(benchmark::State& state) {
    // Serialized once before the loop, so only reading is timed.
    const std::string data = builtIndex().serialize(42);
    for (auto _ : state) {
        auto read = FileIndex::deserialize(data);
        if (!read) state.SkipWithError("the index did not read back");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
}
BENCHMARK(BM_Deserialize)->Unit(benchmark::kMillisecond)->Iterations(5);

// What every loader does after reading: compact, which rebuilds the name counts.
void BM_Compact(benchmark::State& state) {
    // A copy, because the removals below must not reach the shared index that other benchmarks
    // read.
    FileIndex index = builtIndex();
    // Leave some removed subtrees, as live updates do.
    for (size_t id = 1; id < index.count(); id += 997) {
        // Ids start at 1 to spare the root. The step of 997 visits about 2,000 ids, and only the
        // folders among them are removed.
        if (index.isFolder(static_cast<int64_t>(id))) index.remove(static_cast<int32_t>(id));
    }
    double bytesPerEntry = 0;
    size_t survivors = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        FileIndex compact = index.compacted();
        survivors = compact.count();
        // The source index is already in the starting figure, so the difference is the compacted
        // index alone, divided by its own entry count.
        bytesPerEntry = static_cast<double>(heapInUse() - before) / static_cast<double>(survivors);
        benchmark::DoNotOptimize(compact.lower.data());
    }
    state.counters["entries"] = static_cast<double>(survivors);
    state.counters["bytes/entry"] = bytesPerEntry;
}
BENCHMARK(BM_Compact)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zarvo

BENCHMARK_MAIN();
