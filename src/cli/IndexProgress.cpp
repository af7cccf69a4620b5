/*
 * Follows the model's notices and writes a line to `out` for each step of the index.
 * `stateChanged` compares the new state with `shown_`, the last one seen, to tell a finished load
 * from a finished walk. A load is reported at once, while a walk's figures wait in `walked_` until
 * `saved` learns how its save went. `stepStart_` is shared by both: it is set at construction and
 * again when a walk begins.
 */
#include "cli/IndexProgress.h"

#include <string>

#include "index/IndexKeeper.h"
#include "platform/FormatCount.h"

namespace zarvo {

IndexProgress::IndexProgress(AppModel& model, NotificationCenter& center, std::FILE* out)
    : model_(model), center_(center), out_(out) {
    stateToken_ = center_.addObserver(NotificationName::indexStateChanged, [this](const std::any&) { stateChanged(); });
    savedToken_ = center_.addObserver(NotificationName::indexSaved, [this](const std::any&) { saved(); });
}

// Both callbacks hold a bare `this`, so they are removed before the object goes.
IndexProgress::~IndexProgress() {
    center_.removeObserver(stateToken_);
    center_.removeObserver(savedToken_);
}

// Only changes of state are steps: later notices of `ready` (a verification's, the catch-up's)
// tell nothing new.
void IndexProgress::stateChanged() {
    const IndexState state = model_.state();
    const IndexState::Kind was = shown_;
    // Recorded before the early returns below, so that the next notice is compared with this state
    // even when nothing is printed for it.
    shown_ = state.kind;
    if (state.isScanning()) {
        if (was != IndexState::Kind::scanning) {
            // Volumes are walked only beside "/".
            const std::string& root = model_.buildRoot();
            std::fprintf(out_, "Walking %s%s…", root.c_str(), root == "/" ? " and the local volumes" : "");
            // Only the start's walk follows a refused saved index.
            if (const auto atStart = model_.keeper().saved().atStart(); !atStart && !toldRefusal_)
                std::fprintf(out_, " (%s was not loaded: %s)", AppModel::indexURL().c_str(), atStart.error().c_str());
            // Set by the first walk whether or not it had a refusal to tell, so later walks do not
            // mention one.
            toldRefusal_ = true;
            std::fputc('\n', out_);
            stepStart_ = std::chrono::steady_clock::now();
            lastReported_ = 0;
        }
        if (state.count > lastReported_) std::fprintf(out_, "  %s entries so far\n", formatCount(state.count).c_str());
        lastReported_ = state.count;
        std::fflush(out_);
        return;
    }
    if (!state.isReady()) return;
    // `shown_` begins as loading, so the first ready state counts as a load even if no loading
    // notice came before it, timed from construction.
    if (was == IndexState::Kind::loading) {
        std::fprintf(out_, "%s entries loaded in %.2f s: %s\n", formatCount(liveEntries()).c_str(), secondsOfStep(),
                     AppModel::indexURL().c_str());
        std::fflush(out_);
    } else if (was == IndexState::Kind::scanning) {
        walked_ = Walked{liveEntries(), secondsOfStep()};
    }
}

void IndexProgress::saved() {
    // A save that follows no newly finished walk has nothing to tell.
    if (!walked_) return;
    const std::string entries = formatCount(walked_->entries);
    // A failed save is told on stderr by the model: the line names no file then.
    if (!model_.keeper().saved().lastSave()) {
        std::fprintf(out_, "%s entries walked in %.2f s\n", entries.c_str(), walked_->seconds);
    } else {
        std::fprintf(out_, "%s entries walked in %.2f s: %s\n", entries.c_str(), walked_->seconds,
                     AppModel::indexURL().c_str());
    }
    std::fflush(out_);
    // Cleared so that the next save does not report the same walk again.
    walked_.reset();
}

int64_t IndexProgress::liveEntries() {
    return model_.read([](const FileIndex& index) {
        // Deleted entries are still part of count(), so they are subtracted.
        return static_cast<int64_t>(index.count() - static_cast<size_t>(index.deletedCount));
    });
}

double IndexProgress::secondsOfStep() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart_).count();
}

}  // namespace zarvo
