#pragma once
// Search generations. A front end increments its counter before each search and keeps the new
// value as the search's ticket; StopToken::onceOvertaken stops the search once the counter moves on.

#include <atomic>
#include <cstdint>

namespace zarvo {

class AtomicCounter {
public:
    int64_t increment() { return ++v_; }
    int64_t value() const { return v_.load(); }

private:
    std::atomic<int64_t> v_{0};
};

}  // namespace zarvo
