// The one entry point of the windows' library (see Windows.h).

#include <QApplication>
#include <memory>
#include <mutex>

#include "platform/MainQueue.h"
#include "ui/MainWindowController.h"
#include "ui/Windows.h"

namespace zarvo {

namespace {

// Hands main-queue tasks to Qt's loop while it runs, and back to the main queue's own list after.
struct QtDispatch {
    std::mutex mutex;
    QCoreApplication* application = nullptr;
};

int run() {
    static int argc = 1;
    static char name[] = "Zarvo";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarvo"));
    QApplication::setQuitOnLastWindowClosed(false);

    MainQueue& main = MainQueue::shared();
    auto dispatch = std::make_shared<QtDispatch>();
    dispatch->application = &application;
    main.setDispatcher([dispatch, &main](Task task) {
        std::unique_lock lock(dispatch->mutex);
        if (dispatch->application) {
            // Queued calls keep their order and may be posted from any thread.
            QMetaObject::invokeMethod(dispatch->application, std::move(task), Qt::QueuedConnection);
            return;
        }
        lock.unlock();
        main.async(std::move(task));
    });

    auto controller = std::make_unique<MainWindowController>();
    controller->window()->show();
    const int status = application.exec();
    controller->saveState();

    {
        std::lock_guard guard(dispatch->mutex);
        dispatch->application = nullptr;
    }
    main.setDispatcher(nullptr);
    // What was posted to the loop before it ended still runs, in order.
    QCoreApplication::sendPostedEvents();
    controller.reset();
    return status;
}

void quit() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->quit();
}

}  // namespace

}  // namespace zarvo

extern "C" __attribute__((visibility("default"))) const zarvo::Windows::Entry* zarvoWindows() {
    static const zarvo::Windows::Entry entry{&zarvo::run, &zarvo::quit};
    return &entry;
}
