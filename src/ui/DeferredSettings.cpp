/*
 * Collects changed settings in a map and writes them to the store together after a pause. The
 * setters replace the value held for a key under the mutex and restart the timer; writePending(),
 * run through queue_, empties the map and calls onWritten_ when there was something to write.
 * flush() writes at once and waits for it, writeSoon() writes without waiting.
 */
#include "ui/DeferredSettings.h"

#include "platform/Settings.h"

namespace zarvo {

DeferredSettings::DeferredSettings(TimerQueue& timers) : timers_(timers) {}

DeferredSettings::~DeferredSettings() {
    timer_.cancel();
    flush();
}

void DeferredSettings::setString(const std::string& key, std::string value) { set(key, std::move(value)); }

void DeferredSettings::setBool(const std::string& key, bool value) { set(key, value); }

void DeferredSettings::set(const std::string& key, Value value) {
    {
        std::lock_guard guard(mutex_);
        pending_[key] = std::move(value);
    }
    // Every new value restarts the wait, so a burst of typing is written once.
    timer_ = timers_.once(queue_, delay, [this] { writePending(); });
}

void DeferredSettings::flush() {
    timer_.cancel();
    queue_.sync([this] { writePending(); });
}

void DeferredSettings::writeSoon() {
    timer_.cancel();
    queue_.async([this] { writePending(); });
}

void DeferredSettings::writePending() {
    std::map<std::string, Value> values;
    {
        std::lock_guard guard(mutex_);
        // The swap takes the whole batch and releases the lock before the store is touched, so
        // setters can go on meanwhile. A second call then finds an empty map and writes nothing.
        values.swap(pending_);
    }
    Settings& settings = Settings::d();
    for (const auto& [key, value] : values) {
        if (const auto* text = std::get_if<std::string>(&value)) settings.setString(key, *text);
        else settings.setBool(key, std::get<bool>(value));
    }
    if (!values.empty() && onWritten_) onWritten_();
}

}  // namespace zarvo
