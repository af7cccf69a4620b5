#pragma once
// The newest few of many files, kept while they are offered: a file older than all that are kept
// is turned away before the costly tests of whether it is wanted at all, so that picking a few
// thousand among a million entries reads the names of few of them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarvo {

class NewestFiles {
public:
    explicit NewestFiles(size_t most) : most_(most) {}

    // Whether a file of this time would be kept now; of equal times the smaller tie wins.
    bool wouldKeep(uint32_t mtime, uint32_t tie) const {
        return kept_.size() < most_ || (most_ > 0 && keyOf(mtime, tie) < kept_.front().key);
    }

    void add(uint32_t mtime, uint32_t tie, int32_t id) {
        if (!wouldKeep(mtime, tie)) return;
        kept_.push_back({keyOf(mtime, tie), id});
        std::push_heap(kept_.begin(), kept_.end(), later);
        if (kept_.size() > most_) {
            std::pop_heap(kept_.begin(), kept_.end(), later);
            kept_.pop_back();
        }
    }

    // The kept ids, newest first, ties by the smaller tie.
    std::vector<int32_t> newestFirst() {
        std::sort_heap(kept_.begin(), kept_.end(), later);
        std::vector<int32_t> ids;
        ids.reserve(kept_.size());
        for (const Kept& file : kept_) ids.push_back(file.id);
        return ids;
    }

private:
    struct Kept {
        uint64_t key;  // smaller is newer
        int32_t id;
    };
    static uint64_t keyOf(uint32_t mtime, uint32_t tie) { return uint64_t{~mtime} << 32 | tie; }
    // The heap's top is the file that goes first when a newer one comes.
    static bool later(const Kept& a, const Kept& b) { return a.key < b.key; }

    size_t most_;
    std::vector<Kept> kept_;
};

}  // namespace zarvo
