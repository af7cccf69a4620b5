#pragma once
// Monotonic time for timers and delays. Production code uses systemClock(); tests drive a ManualClock
// by hand so that timer scenarios run instantly and deterministically.

#include <time.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace zarvo {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

inline Duration seconds(double s) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)); }

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // A manual clock moves only when advanced; whoever waits on it must be told rather than sleep.
    virtual bool isManual() const { return false; }
    // Called on the advancing thread after each advance of a manual clock.
    virtual void onAdvance(std::function<void()>) {}
};

Clock& systemClock();

// The processor time used so far, user and system, by what `clock` measures (a thread's clock from
// pthread_getcpuclockid, say); zero when it cannot be read.
Duration processorTime(clockid_t clock);
// The same of the calling thread: what a periodic task of its own may be given a share of.
inline Duration threadCpuTime() { return processorTime(CLOCK_THREAD_CPUTIME_ID); }

class ManualClock final : public Clock {
public:
    TimePoint now() const override;
    bool isManual() const override { return true; }
    void onAdvance(std::function<void()> observer) override;
    void advance(Duration by);

private:
    mutable std::mutex mutex_;
    TimePoint now_{};
    std::vector<std::function<void()>> observers_;
};

}  // namespace zarvo
