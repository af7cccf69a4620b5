#include "cli/Application.h"

#include <chrono>
#include <cstdio>

#include "cli/CommandLink.h"
#include "cli/CommandServer.h"
#include "cli/WindowsLoader.h"
#include "index/AppModel.h"
#include "languages/Translator.h"
#include "models/LlamaModel.h"
#include "platform/FormatCount.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/StopSignals.h"

namespace zarvo {

namespace {

// What the index is doing, one line a step, for whoever started the application in a terminal.
class Progress {
public:
    explicit Progress(AppModel& model) : model_(model) {
        token_ = NotificationCenter::shared().addObserver(NotificationName::indexStateChanged,
                                                          [this](const std::any&) { report(); });
    }
    ~Progress() { NotificationCenter::shared().removeObserver(token_); }

private:
    void report() {
        const IndexState state = model_.state();
        if (state.isScanning()) {
            if (!walking_) std::printf("Walking / and the local volumes…\n");
            walking_ = true;
            if (state.count > lastReported_) std::printf("  %s entries so far\n", formatCount(state.count).c_str());
            lastReported_ = state.count;
            std::fflush(stdout);
            return;
        }
        if (!state.isReady()) return;
        int64_t entries;
        {
            std::lock_guard guard(model_.lock);
            entries = static_cast<int64_t>(model_.index.count() - static_cast<size_t>(model_.index.deletedCount));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart_).count();
        std::printf("%s entries %s in %.2f s: %s\n", formatCount(entries).c_str(), walking_ ? "walked" : "loaded",
                    seconds, AppModel::indexURL().c_str());
        std::fflush(stdout);
        walking_ = false;
        lastReported_ = 0;
        stepStart_ = std::chrono::steady_clock::now();
    }

    AppModel& model_;
    NotificationCenter::Token token_ = 0;
    std::chrono::steady_clock::time_point stepStart_ = std::chrono::steady_clock::now();
    bool walking_ = false;
    int64_t lastReported_ = 0;
};

}  // namespace

int runApplication() {
    MainQueue& main = MainQueue::shared();
    bool quitting = false;
    const Windows::Entry* windows = nullptr;
    // First, so that every thread started later inherits the unblocked signals.
    StopSignals::install(
        [&](int) {
            quitting = true;
            if (windows) windows->quit();
        },
        main);

    // Before anything else starts: the socket's lock says whether this is a second launch.
    if (CLI::startServer() == CLI::ServerStart::anotherInstance) {
        const Windows::Entry* running = hasDisplay() ? loadWindows() : nullptr;
        if (!running || !running->activateRunning()) std::fprintf(stderr, "Zarvo is already running\n");
        return 0;
    }

    // The application's searches never wait for a translation; they search again when it is ready.
    Translator::shared().setAnswersAtOnce(true);

    AppModel& model = AppModel::shared();
    const Progress progress(model);
    // Nobody waits for the timed saves: each kind of failure is told once, when it happens.
    model.reportSaveFailures();

    if (hasDisplay()) windows = loadWindows();
    else std::fprintf(stderr, "no display: running without windows\n");
    // The windows start the index themselves, when onboarding lets them.
    if (windows) {
        const Windows::Launch launch{[] {
            const CLI::InstallResult installed = CLI::install();
            return Windows::CommandInstall{installed.ok, installed.message};
        }};
        windows->run(launch);
        quitting = true;
    } else {
        model.start();
    }
    while (!quitting && !main.runUntil([&] { return quitting; }, std::chrono::hours(1))) {
    }

    // Requests still running (a model call may take a minute) are waited for only briefly; what they
    // find is dropped, and the model stopped below ends their calls.
    CLI::stopServer();
    model.saveOnQuit();
    model.shutdown();
    LlamaModel::shared().stopBeforeExit();
    return model.saveFailure() ? 1 : 0;
}

}  // namespace zarvo
