#pragma once
// Where the live index stands: being read from its saved file, being walked, or ready.

#include <cstdint>

namespace zarvo {

struct IndexState {
    enum class Kind { scanning, loading, ready };
    Kind kind = Kind::loading;
    int64_t count = 0;  // entries walked so far, while scanning
    // While scanning: the walk runs beside a whole index, which still answers (a rebuild).
    bool besideIndex = false;
    // While scanning: the walk makes good events that were lost (a queue of them overflowed).
    bool catchingUp = false;

    static IndexState scanning(int64_t count, bool besideIndex = false, bool catchingUp = false) {
        return {Kind::scanning, count, besideIndex, catchingUp};
    }
    static IndexState loading() { return {Kind::loading, 0}; }
    static IndexState ready() { return {Kind::ready, 0}; }
    bool isScanning() const { return kind == Kind::scanning; }
    bool isLoading() const { return kind == Kind::loading; }
    bool isReady() const { return kind == Kind::ready; }
    // Whether searches have a whole index to answer from.
    bool isSearchable() const { return isReady() || (isScanning() && besideIndex); }
    bool operator==(const IndexState& other) const {
        return kind == other.kind &&
               (kind != Kind::scanning ||
                (count == other.count && besideIndex == other.besideIndex && catchingUp == other.catchingUp));
    }
};

}  // namespace zarvo
