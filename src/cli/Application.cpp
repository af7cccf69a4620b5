#include "cli/Application.h"

#include <chrono>
#include <cstdio>

#include "cli/CommandLink.h"
#include "cli/CommandServer.h"
#include "cli/IndexProgress.h"
#include "cli/WindowsLoader.h"
#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "languages/Translator.h"
#include "models/LlamaModel.h"
#include "platform/InstanceLock.h"
#include "platform/MainQueue.h"
#include "platform/Memory.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"

namespace zarvo {

int runApplication() {
    Memory::giveBackLargeBlocksAtOnce();
    MainQueue& main = MainQueue::shared();
    bool quitting = false;
    const Windows::Entry* windows = nullptr;
    // First, so that every thread started later inherits the mask that blocks them.
    const bool stoppable = StopSignals::install(
        [&](int) {
            quitting = true;
            if (windows) windows->quit();
        },
        main);
    if (!stoppable)
        std::fprintf(stderr, "Zarvo: SIGTERM and SIGINT cannot be handled: a quit by signal ends it without saving\n");

    // Whoever may write in the folders would get the index, the socket and the settings, and could
    // link them to the user's files.
    if (const auto own = Paths::checkOwnFolders(/*makeMissing=*/true); !own) {
        std::fprintf(stderr, "Zarvo does not start: %s\n", own.error().c_str());
        return 1;
    }
    // Before anything else starts, and held until the process ends, whatever the command server
    // does and whatever state the support folder is in: the claim says whether this is a second
    // launch.
    static auto* instance = new InstanceLock::Claim(InstanceLock::claim(Paths::supportDir()));
    if (instance->outcome == InstanceLock::Outcome::heldElsewhere) {
        const Windows::Entry* running = hasDisplay() ? loadWindows() : nullptr;
        if (!running || !running->activateRunning()) std::fprintf(stderr, "Zarvo is already running\n");
        return 0;
    }
    if (const auto served = CLI::startServer(); !served)
        std::fprintf(stderr, "no command socket: %s; the command-line tool searches the saved index\n",
                     served.error().c_str());

    // The application's searches never wait for a translation; they search again when it is ready.
    Translator::shared().setAnswersAtOnce(true);

    AppModel& model = AppModel::shared();
    const IndexProgress progress(model, NotificationCenter::shared(), stdout);
    // Nobody waits for the timed saves: each kind of failure is told once, when it happens.
    model.keeper().saved().reportFailures();

    if (hasDisplay()) windows = loadWindows();
    else std::fprintf(stderr, "no display: running without windows\n");
    // The windows start the index themselves, when onboarding lets them.
    if (windows) {
        const Windows::Launch launch{[] { return CLI::install(); }};
        windows->run(launch);
        quitting = true;
    } else {
        model.start();
    }
    main.run([&] { return quitting; });

    // Requests still running (a model call may take a minute) are waited for only briefly; what they
    // find is dropped, and the model stopped below ends their calls.
    CLI::stopServer();
    model.keeper().saveOnQuit();
    model.shutdown();
    LlamaModel::shared().stopBeforeExit();
    return model.keeper().saved().lastSave() ? 0 : 1;
}

}  // namespace zarvo
