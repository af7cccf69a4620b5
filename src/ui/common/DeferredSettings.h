#pragma once
// Settings that a window writes often (the last query on every keystroke, the frame and columns):
// a write locks and syncs the settings file, which the main thread must not wait for. Values are
// kept here and written on a queue of their own once no new value came for a short while, and at
// quit.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "platform/Timers.h"

namespace zarvo {

class DeferredSettings {
public:
    static constexpr Duration delay = std::chrono::milliseconds(300);

    explicit DeferredSettings(TimerQueue& timers = TimerQueue::shared());
    // Writes what is still pending.
    ~DeferredSettings();
    DeferredSettings(const DeferredSettings&) = delete;
    DeferredSettings& operator=(const DeferredSettings&) = delete;

    void setString(const std::string& key, std::string value);
    void setBool(const std::string& key, bool value);
    // The value last set here while it is not written yet, else the store's.
    bool getBool(const std::string& key);
    // Writes every pending value now and waits until they are written.
    void flush();
    // Writes every pending value now, on the queue, without waiting.
    void writeSoon();
    // Runs on the queue after pending values were written; set before the first value.
    void setOnWritten(std::function<void()> callback) { onWritten_ = std::move(callback); }
    bool idle() const { return queue_.idle(); }

private:
    using Value = std::variant<std::string, bool>;
    void set(const std::string& key, Value value);
    void writePending();

    TimerQueue& timers_;
    std::mutex mutex_;
    std::map<std::string, Value> pending_;
    std::function<void()> onWritten_;
    SerialQueue queue_{"zarvo.settings"};
    Timer timer_;  // last, so that it is cancelled before the queue stops
};

}  // namespace zarvo
