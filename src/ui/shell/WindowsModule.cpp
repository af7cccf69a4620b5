// The one entry point of the windows' library (see Windows.h).

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <memory>
#include <mutex>

#include "app/AppModel.h"
#include "platform/MainQueue.h"
#include "ui/shell/Activation.h"
#include "ui/shell/AppDelegate.h"
#include "ui/common/CaretBlinkTimeout.h"
#include "ui/quickbar/HotKey.h"
#include "ui/quickbar/QuickBarController.h"
#include "ui/quickbar/QuickPanel.h"
#include "ui/common/Windows.h"

namespace zarvo {

namespace {

// Hands main-queue tasks to Qt's loop while it runs, and back to the main queue's own list after.
struct QtDispatch {
    std::mutex mutex;
    QCoreApplication* application = nullptr;
};

int argc = 1;
char name[] = "Zarvo";
char* argv[] = {name, nullptr};

int run(const Windows::Launch& launch) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarvo"));
    QApplication::setQuitOnLastWindowClosed(false);
    const CaretBlinkTimeout caretBlink;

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

    // Made at its first use; it hands its text over to the delegate, which goes before it.
    std::unique_ptr<QuickBarController> quickBar;
    AppDelegate* handOffTo = nullptr;
    auto bar = [&quickBar, &handOffTo]() -> QuickBarController& {
        if (!quickBar) {
            quickBar = std::make_unique<QuickBarController>();
            quickBar->openInWindow = [&handOffTo](const std::string& text, const std::optional<std::string>& scope) {
                if (handOffTo) handOffTo->handOff(text, scope);
            };
        }
        return *quickBar;
    };

    AppDelegate::Parts parts;
    parts.onboardingNeeded = [] { return OnboardingController::needed(); };
    parts.makeOnboarding = [installCommand = launch.installCommand](std::optional<int> page) {
        OnboardingController::Services services{AppModel::shared(), NotificationCenter::shared(), {}, {}, {}};
        if (installCommand) services.installCommand = installCommand;
        return std::make_unique<OnboardingController>(std::move(services), page);
    };
    parts.makeSettings = [] { return std::make_unique<SettingsWindowController>(); };
    parts.shortcutTitle = [] { return QString::fromStdString(HotKey::title()); };
    parts.registerShortcut = [](std::function<void()> pressed) { HotKey::registerShortcut(std::move(pressed)); };
    parts.hideQuickBar = [bar] {
        QuickBarController& quick = bar();
        if (!quick.visible()) return false;
        quick.hide();
        return true;
    };
    parts.showQuickBar = [bar](const std::optional<std::string>& scope) { bar().show(scope); };
    parts.openQuickBar = [bar](const QString& text, const std::optional<QString>& scope) -> QWidget* {
        QuickBarController& quick = bar();
        // Filled after showing, which selects what the field held: the text stands as typed.
        quick.show(scope ? std::optional<std::string>(scope->toStdString()) : std::nullopt);
        quick.field()->setText(text);
        quick.runSearch();
        return quick.panel();
    };
    auto delegate = std::make_unique<AppDelegate>(AppDelegate::sharedServices(), std::move(parts));
    handOffTo = delegate.get();
    delegate->launch();
    // Unserved, a second start still finds the instance held and says that Zarvo is already running.
    static_cast<void>(Activation::serve(delegate.get(), [delegate = QPointer<AppDelegate>(delegate.get())] {
        if (delegate) delegate->showMain();
    }));
    const int status = application.exec();
    delegate->saveState();

    {
        std::lock_guard guard(dispatch->mutex);
        dispatch->application = nullptr;
    }
    main.setDispatcher(nullptr);
    // What was posted to the loop before it ended still runs, in order.
    QCoreApplication::sendPostedEvents();
    handOffTo = nullptr;
    delegate.reset();
    quickBar.reset();
    return status;
}

bool activateRunning() {
    const QCoreApplication application(argc, argv);
    return Activation::askRunning();
}

void quit() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->quit();
}

}  // namespace

}  // namespace zarvo

extern "C" __attribute__((visibility("default"))) const zarvo::Windows::Entry* zarvoWindows() {
    static const zarvo::Windows::Entry entry{&zarvo::run, &zarvo::quit, &zarvo::activateRunning};
    return &entry;
}
