/*
 * Keeps the choice of describe mode and passes each choice on to the registered listeners.
 * choose() stores the value before it calls them, so they can read the mode again when they hear.
 * ai() also needs the aiSearch setting, which it reads afresh at each call.
 */
#include "ui/common/SearchMode.h"

#include <vector>

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"

namespace zarvo {

SearchMode::SearchMode(TimerQueue& timers) : deferred_(timers) {}

SearchMode& SearchMode::shared() {
    static SearchMode* const mode = new SearchMode();
    return *mode;
}

bool SearchMode::ai() { return Settings::d().getBool(SettingsKey::aiSearch) && describeChosen(); }

bool SearchMode::describeChosen() { return deferred_.getBool(SettingsKey::describeMode); }

void SearchMode::choose(bool describe, int chooser) {
    deferred_.setBool(SettingsKey::describeMode, describe);
    // A listener may stop listening while it hears.
    std::vector<Listener> listeners;
    // Numbers from listen() start at 0, so -1 matches no listener and all of them hear.
    for (const auto& [id, listener] : listeners_)
        if (id != chooser) listeners.push_back(listener);
    for (const Listener& listener : listeners) listener();
}

int SearchMode::listen(Listener listener) {
    listeners_[next_] = std::move(listener);
    return next_++;
}

void SearchMode::stopListening(int listener) { listeners_.erase(listener); }

}  // namespace zarvo
