#pragma once
// What the index is doing, one line a step, for whoever started the application in a terminal:
// the load, the start of a walk with its progress (and why the saved index was not loaded), and the
// walk once it is saved.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "app/AppModel.h"
#include "platform/NotificationCenter.h"

namespace zarvo {

class IndexProgress {
public:
    // Observes the model's notices on `center` and writes to `out` from the main queue.
    IndexProgress(AppModel& model, NotificationCenter& center, std::FILE* out);
    ~IndexProgress();
    IndexProgress(const IndexProgress&) = delete;
    IndexProgress& operator=(const IndexProgress&) = delete;

private:
    void stateChanged();
    void saved();
    int64_t liveEntries();
    double secondsOfStep() const;

    struct Walked {
        int64_t entries;
        double seconds;
    };

    AppModel& model_;
    NotificationCenter& center_;
    std::FILE* out_;
    NotificationCenter::Token stateToken_ = 0;
    NotificationCenter::Token savedToken_ = 0;
    IndexState::Kind shown_ = IndexState::Kind::loading;
    std::chrono::steady_clock::time_point stepStart_ = std::chrono::steady_clock::now();
    int64_t lastReported_ = 0;
    std::optional<Walked> walked_;  // a walk that is ready, told once its save is done
    bool toldRefusal_ = false;
};

}  // namespace zarvo
