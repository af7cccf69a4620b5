#pragma once
// Per-item medians for readers whose cost depends on the text: each item's own median over many
// runs, then the median and the slowest of those, in microseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace zarvo::bench {

inline void printMedians(const char* what, const char* items, size_t count, const std::function<void(size_t)>& work,
                         int runs = 301) {
    std::vector<double> medians;
    std::vector<double> times(static_cast<size_t>(runs));
    for (size_t item = 0; item < count; ++item) {
        for (double& time : times) {
            const auto start = std::chrono::steady_clock::now();
            work(item);
            time = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        }
        std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
        medians.push_back(times[static_cast<size_t>(runs / 2)]);
    }
    std::sort(medians.begin(), medians.end());
    std::printf("%s over %zu %s: median %.2f us, slowest %.2f us\n", what, medians.size(), items,
                medians[medians.size() / 2], medians.back());
}

}  // namespace zarvo::bench
