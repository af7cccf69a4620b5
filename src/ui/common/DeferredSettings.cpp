/*
 * Collects settings in a map under a mutex and writes them to the store from a serial queue. Each
 * setter replaces the key's pending value and restarts one timer shared by every key; the timer,
 * flush and writeSoon all lead to the same write step on that queue. getBool looks in the map
 * first, so a new value counts from the moment it is set.
 */
#include "ui/common/DeferredSettings.h"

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
        // Copied, not moved out: getBool must still find these values during the write, and the
        // mutex is free while the store works.
        values = pending_;
    }
    Settings& settings = Settings::d();
    for (const auto& [key, value] : values) {
        if (const auto* text = std::get_if<std::string>(&value)) settings.setString(key, *text);
        else settings.setBool(key, std::get<bool>(value));
    }
    {
        // Readers see a value as pending until the store holds it.
        std::lock_guard guard(mutex_);
        // An entry goes only if it still equals what was written: when "ab" replaced "a" during
        // the write, "ab" stays pending for a later one.
        for (const auto& [key, value] : values)
            if (const auto found = pending_.find(key); found != pending_.end() && found->second == value)
                pending_.erase(found);
    }
    if (!values.empty() && onWritten_) onWritten_();
}

bool DeferredSettings::getBool(const std::string& key) {
    {
        std::lock_guard guard(mutex_);
        if (const auto found = pending_.find(key); found != pending_.end())
            if (const bool* value = std::get_if<bool>(&found->second)) return *value;
    }
    return Settings::d().getBool(key);
}

}  // namespace zarvo
