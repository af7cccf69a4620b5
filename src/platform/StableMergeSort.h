#pragma once
// A stable sort that stays well defined for any comparator. std::sort and std::stable_sort need a
// strict weak order and may read out of bounds without one; orders that compare with a tolerance
// ("equal when within 0.05") are not such orders. This merge sort only ever asks less(a, b) of two
// elements it holds and never leaves its ranges, so such a comparator gives some order, never harm;
// for a strict weak order it gives exactly std::stable_sort's result.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace zarvo {

// buffer: room for the merges, which callers that sort often keep between sorts; what it holds
// afterwards is unspecified.
template <class Value, class Less>
void stableMergeSort(std::vector<Value>& values, Less less, std::vector<Value>& buffer) {
    const size_t n = values.size();
    if (n < 2) return;
    // Short runs by insertion, each step bounded by the run's start; then merges of doubling width.
    constexpr size_t run = 8;
    for (size_t start = 0; start < n; start += run) {
        const size_t end = std::min(start + run, n);
        for (size_t i = start + 1; i < end; ++i) {
            Value moving = std::move(values[i]);
            size_t j = i;
            for (; j > start && less(moving, values[j - 1]); --j) values[j] = std::move(values[j - 1]);
            values[j] = std::move(moving);
        }
    }
    if (n <= run) return;
    buffer.resize(n);
    std::vector<Value>* from = &values;
    std::vector<Value>* to = &buffer;
    for (size_t width = run; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            const size_t middle = std::min(left + width, n);
            const size_t right = std::min(left + 2 * width, n);
            size_t i = left, j = middle, out = left;
            // The right element goes first only when it is strictly less: equal ones keep their order.
            // The pick is made without a branch: which side goes first is as good as random to the
            // processor, and a mispredicted branch per element was much of the sort's time.
            while (i < middle && j < right) {
                const bool rightFirst = less((*from)[j], (*from)[i]);
                Value& first = rightFirst ? (*from)[j] : (*from)[i];
                (*to)[out++] = std::move(first);
                j += rightFirst;
                i += !rightFirst;
            }
            while (i < middle) (*to)[out++] = std::move((*from)[i++]);
            while (j < right) (*to)[out++] = std::move((*from)[j++]);
        }
        std::swap(from, to);
    }
    if (from != &values) values.swap(*from);
}

template <class Value, class Less>
void stableMergeSort(std::vector<Value>& values, Less less) {
    std::vector<Value> buffer;
    stableMergeSort(values, less, buffer);
}

}  // namespace zarvo
