#pragma once
// Screenshot mode: with TOVRICK_SNAPSHOT naming a folder, the application puts its windows into
// the state other TOVRICK_ variables ask for once the index is first ready, writes each window's
// picture there as PNG, says "snapshot written" and, with TOVRICK_EXIT, quits.

#include <optional>
#include <string>

namespace zarvo {

class AppDelegate;

namespace Snapshot {

inline constexpr double defaultDelay = 2.5;
inline constexpr double longestDelay = 3600;

// Arms the mode from the environment; returns at once, the rest runs later on Qt's loop.
void scheduleIfRequested(AppDelegate& delegate);

// TOVRICK_DELAY's seconds: the whole text a number from 0 to an hour; anything else (absent,
// blanks, units, infinities, not a number, more than an hour) gives the default.
double delay(const char* value);

}  // namespace Snapshot

}  // namespace zarvo
