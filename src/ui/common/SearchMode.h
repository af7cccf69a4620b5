#pragma once
// The one search mode of both windows: AI mode while "aiSearch" is on and "describeMode" is
// chosen. Either window switches it here, and every window hears of the switch, so that the main
// window and the quick bar never show different modes. The choice is written off the main thread.
// Main thread only.

#include <functional>
#include <map>

#include "platform/Timers.h"
#include "ui/common/DeferredSettings.h"

namespace zarvo {

class SearchMode {
public:
    explicit SearchMode(TimerQueue& timers = TimerQueue::shared());
    // Created once and never destroyed: the windows of the application share it.
    static SearchMode& shared();

    bool ai();
    // Whether describe mode is chosen, AI search on or not.
    bool describeChosen();
    // Chooses describe mode or not, and tells every listener but the chooser's own (-1: all).
    void choose(bool describe, int chooser);

    using Listener = std::function<void()>;
    // Answers the listener's number, which chooses and stops listening by it.
    int listen(Listener listener);
    void stopListening(int listener);
    // Writes the choice now, if it is not written yet.
    void flush() { deferred_.flush(); }

private:
    DeferredSettings deferred_;
    std::map<int, Listener> listeners_;
    int next_ = 0;
};

}  // namespace zarvo
