#pragma once
// Search generations. A front end increments its counter before each search and keeps the new
// value; the search's staleness test answers true only while the counter still holds that value.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zarvo {

class AtomicCounter {
public:
    int64_t increment() { return ++v_; }
    int64_t value() const { return v_.load(); }

private:
    std::atomic<int64_t> v_{0};
};

// The test a caller hands to a search: true while nothing newer was started. It has no side effect.
using IsCurrent = std::function<bool()>;

// For a counter that lives as long as the process (the main window's, in the application model).
inline IsCurrent isCurrentTest(const AtomicCounter& counter, int64_t taken) {
    return [&counter, taken] { return counter.value() == taken; };
}

// For a counter that belongs to `owner` (the quick bar's): false once the owner is gone.
inline IsCurrent isCurrentTest(std::weak_ptr<const void> owner, const AtomicCounter& counter, int64_t taken) {
    return [owner = std::move(owner), &counter, taken] {
        const auto alive = owner.lock();
        return alive && counter.value() == taken;
    };
}

}  // namespace zarvo
