/*
 * Boots the shared model, pumps the main queue until the index is ready, built and written, and
 * turns the model's state notices into timed report lines. The observer prints progress while
 * scanning; on a ready state it prints a load at once but parks a walk's figures in `walked`.
 * `tellWalk` prints those figures when another walk begins or at the very end, when the outcome of
 * the save can be told. The closing steps depend on their order: wait, drain, save, shut down,
 * then report and choose the exit status.
 */
#include "cli/IndexJob.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "index/AppModel.h"
#include "platform/FormatCount.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace zarvo {

int runIndexJob() {
    MainQueue& main = MainQueue::shared();
    AppModel& model = AppModel::shared();
    auto stepStart = std::chrono::steady_clock::now();
    bool walking = false;
    int64_t lastReported = 0;
    // A walk turns ready before its save has run: its line waits until the next step begins.
    std::optional<std::pair<int64_t, double>> walked;  // entries, seconds

    auto tellWalk = [&] {
        if (!walked) return;
        std::printf("%s entries %s in %.2f s: %s\n", formatCount(walked->first).c_str(),
                    model.saveFailure() ? "walked" : "walked and saved", walked->second, AppModel::indexURL().c_str());
        std::fflush(stdout);
        walked.reset();
    };

    // The callback works on this function's locals by reference, and `walking` tells it whether a
    // ready state ends a walk or a load.
    NotificationCenter::shared().addObserver(NotificationName::indexStateChanged, [&](const std::any&) {
        const IndexState state = model.state();
        if (state.isScanning()) {
            if (!walking) {
                tellWalk();
                std::printf("Walking / and the local volumes…\n");
            }
            walking = true;
            // Starting from 0, a notice that repeats the same count, or a count of 0, prints no
            // line.
            if (state.count > lastReported) std::printf("  %s entries so far\n", formatCount(state.count).c_str());
            lastReported = state.count;
            std::fflush(stdout);
            return;
        }
        if (!state.isReady()) return;
        int64_t entries;
        {
            std::lock_guard guard(model.lock);
            // count() includes deleted entries, so they are taken off: 1000 entries with 40
            // deleted are reported as 960.
            entries = static_cast<int64_t>(model.index.count() - static_cast<size_t>(model.index.deletedCount));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart).count();
        if (walking) {
            walked = {entries, seconds};
        } else {
            std::printf("%s entries loaded in %.2f s: %s\n", formatCount(entries).c_str(), seconds,
                        AppModel::indexURL().c_str());
            std::fflush(stdout);
        }
        walking = false;
        lastReported = 0;
        // The next step is timed from here, so a walk that follows a load does not include the
        // load's time.
        stepStart = std::chrono::steady_clock::now();
    });

    model.start();
    // Done once the boot and any full build it started have finished and been announced.
    main.runUntil([&] { return model.state().isReady() && !model.isBuilding() && model.writeQueue.idle(); },
                  std::chrono::hours(24 * 365));
    main.drain();
    model.saveOnQuit();
    model.shutdown();
    tellWalk();
    if (const auto failure = model.saveFailure()) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return 1;
    }
    return 0;
}

}  // namespace zarvo
