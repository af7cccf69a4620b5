/*
 * Backs systemClock() with the steady clock, reads processor time with clock_gettime, and moves a
 * manual clock by hand, telling its observers after the move.
 */
#include "platform/Clock.h"

namespace zarvo {

namespace {
class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

Clock& systemClock() {
    static SystemClock* clock = new SystemClock();
    return *clock;
}

Duration processorTime(clockid_t clock) {
    timespec used{};
    if (::clock_gettime(clock, &used) != 0) return Duration::zero();
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

TimePoint ManualClock::now() const {
    std::lock_guard guard(mutex_);
    return now_;
}

void ManualClock::onAdvance(std::function<void()> observer) {
    std::lock_guard guard(mutex_);
    observers_.push_back(std::move(observer));
}

void ManualClock::advance(Duration by) {
    // The observers are copied here and called without the lock, so one of them may call now() or
    // onAdvance() without locking the mutex twice.
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard guard(mutex_);
        now_ += by;
        observers = observers_;
    }
    for (auto& observer : observers) observer();
}

}  // namespace zarvo
