#pragma once
// The order in which candidates are shown to a model: shuffled, so that the model's liking for the
// first or last place does not decide, yet the same for the same text during one run, so that
// asking again about the same description shows the same order.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo::AISearch {

// A 64-bit seed for a text: equal texts give equal seeds within one run of the program.
uint64_t seedOf(std::string_view text);

// Xorshift draws from a seed; a seed of 0, which would only ever draw 0, stands for
// 0x9E3779B97F4A7C15.
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed);
    uint64_t next();
    // A uniform number below n (n at least 1), without the bias of a plain remainder.
    uint64_t below(uint64_t n);

private:
    uint64_t state_;
};

// For i = 0 to size - 2, swaps item i with the one `below(size - i)` places after it.
template <class T>
void shuffle(std::vector<T>& items, uint64_t seed) {
    if (items.size() < 2) return;
    SeededRandom random(seed);
    for (size_t i = 0; i + 1 < items.size(); ++i) {
        const uint64_t j = random.below(items.size() - i);
        if (j != 0) std::swap(items[i], items[i + j]);
    }
}

template <class T>
void shuffle(std::vector<T>& items, std::string_view seedText) {
    shuffle(items, seedOf(seedText));
}

}  // namespace zarvo::AISearch
