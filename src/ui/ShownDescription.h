#pragma once
// What a window shows of AI search, for model steps on worker threads: whether the window still
// exists, is in AI mode and shows the description a step was started for. The main thread writes
// it whenever one of the three changes; workers only read it, so a step never waits for the main
// thread, which stops answering once the application quits.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/AtomicCounter.h"

namespace zarvo {

class ShownDescription {
public:
    // Main thread.
    void show(bool aiMode, std::optional<std::string> description) {
        std::lock_guard guard(lock_);
        aiMode_ = aiMode;
        description_ = std::move(description);
    }
    // Main thread, as the window goes.
    void windowGone() {
        std::lock_guard guard(lock_);
        alive_ = false;
    }
    // Any thread.
    bool shows(const std::string& description) const {
        std::lock_guard guard(lock_);
        return alive_ && aiMode_ && description_ == description;
    }

    // The currency test of a step started for the description.
    static IsCurrent test(std::shared_ptr<const ShownDescription> shown, std::string description) {
        return [shown = std::move(shown), description = std::move(description)] { return shown->shows(description); };
    }

private:
    mutable std::mutex lock_;
    bool alive_ = true;
    bool aiMode_ = false;
    std::optional<std::string> description_;
};

}  // namespace zarvo
