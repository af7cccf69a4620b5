#pragma once
// The synthetic index of 2,000,000 names that the name-search and plan-search benchmarks share, and
// the least any scan of it can cost; other benchmarks take a smaller one of the same kind.

#include <algorithm>
#include <cstdint>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "index/FileIndex.h"

namespace zarvo::bench {

inline constexpr size_t entryTotal = 2'000'000;

// Realistic names: words, numbers, dates, copies, extensions, a few accented and CJK ones. One
// name in 20,000 carries a rare marker, so the rare needles have about a hundred hits.
// maxDepth bounds how deep folders nest (a walk of a real disk rarely goes past a dozen levels);
// without it each folder tends to go below one of the newest, so the tree grows very deep.
inline FileIndex makeIndex(size_t maxDepth = SIZE_MAX, size_t entries = entryTotal) {
    static constexpr std::array<std::string_view, 40> words = {
        "report",       "invoice",
        "IMG",          "DSC",
        "notes",        "budget",
        "project",      "draft",
        "final",        "summary",
        "meeting",      "R\xC3\xA9sum\xC3\xA9",
        "caf\xC3\xA9",  "\xE6\x97\xA5\xE6\x9C\xAC",
        "test",         "main",
        "index",        "utils",
        "config",       "README",
        "package",      "module",
        "Component",    "service",
        "handler",      "backup",
        "Screenshot",   "src",
        "docs",         "assets",
        "images",       "styles",
        "vacation",     "Tax Return",
        "Photos",       "Music",
        "Downloads",    "Thesis",
        "node_modules", "cache",
    };
    static constexpr std::array<std::string_view, 16> extensions = {
        ".txt", ".pdf", ".jpg",  ".JPG", ".png",  ".js",  ".ts",  ".py",
        ".cpp", ".h",   ".json", ".md",  ".docx", ".mp3", ".zip", "",
    };
    static constexpr std::array<std::string_view, 4> rareMarkers = {"~", "qz", "zqxj", "kvrtzplm"};
    std::mt19937 random(20261215);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };

    FileIndex index;
    index.reserve(entries);
    std::vector<int32_t> folders{index.append("", -1, true, false, 0, 0)};
    std::vector<size_t> depth{0};  // of each folder in `folders`
    std::string name;
    while (index.count() < entries) {
        size_t at = folders.size() > 64 ? folders.size() - 1 - pick(64) : pick(folders.size());
        if (depth[at] >= maxDepth) at = pick(std::min<size_t>(folders.size(), 64));
        const int32_t parent = folders[at];
        const bool folder = pick(8) == 0;
        name.assign(words[pick(words.size())]);
        switch (pick(4)) {
            case 0: name += "_" + std::to_string(pick(5000)); break;
            case 1:
                name += " ";
                name.append(words[pick(words.size())]);
                break;
            case 2: name += "-" + std::to_string(2015 + pick(11)); break;
            default: name += " (" + std::to_string(1 + pick(9)) + ")"; break;
        }
        if (pick(20000) == 0) name.append(rareMarkers[pick(rareMarkers.size())]);
        if (!folder) name.append(extensions[pick(extensions.size())]);
        const int32_t id = index.append(name, parent, folder, false, static_cast<int64_t>(pick(1 << 20)),
                                        1'600'000'000u + static_cast<uint32_t>(pick(200'000'000)));
        if (folder) {
            folders.push_back(id);
            depth.push_back(depth[at] + 1);
        }
    }
    return index;
}

inline FileIndex& theIndex() {
    static FileIndex index = makeIndex();
    return index;
}

// The physical floor: every occurrence of the needle found by memmem, nothing else.
inline double floorMs(std::string_view needle) {
    const std::string_view lower = theIndex().lower;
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
        best =
            std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace zarvo::bench
