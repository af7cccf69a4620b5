/*
 * Creates the application's windows, tray icon and shortcut handling, and carries out the commands
 * the router passes to the application. launch builds the main window first, since the router and
 * the menu bar need it, then shows onboarding or the main window, and starts the index now or
 * leaves that to onboarding. The settings, changes and about windows are made when first asked
 * for. The tray menu, the shortcut and the router's commands end in the same show, hide and quit
 * methods.
 */
#include "ui/shell/AppDelegate.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <cstdlib>

#include "app/AppModel.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/Workspace.h"
#include "ui/shell/AboutBox.h"
#include "ui/quickbar/FinderBridge.h"
#include "ui/shell/Snapshot.h"
#include "ui/common/Brand.h"
#include "ui/common/OpenFailure.h"
#include "ui/common/WindowPlacement.h"

namespace zarvo {

namespace {

// show() leaves a minimised window minimised, hence showNormal for that case. raise changes the
// stacking order and activateWindow asks for the keyboard, so both are needed. A null window is
// ignored.
void showInFront(QWidget* window) {
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    else window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

AppDelegate::Services AppDelegate::sharedServices() {
    return {AppModel::shared(),
            NotificationCenter::shared(),
            MainWindowController::sharedServices(),
            ChangesWindowController::sharedServices(),
            [] { QCoreApplication::quit(); },
            [](const std::string& address) {
                // The inner lambda holds its own copy of the address, because the reference passed
                // in may be gone by the time the background work runs.
                OpenFailure::inBackground([address] { return Workspace::open(address); }, nullptr,
                                          QStringLiteral("The browser could not be opened."),
                                          OpenFailure::openerProblem());
            },
            [] { return FinderBridge::currentFolder(); }};
}

// Both functions capture this, which holds because the destructor deletes the router before any
// member goes. The router has no main window until launch, so the main window's commands stay
// disabled until then.
AppDelegate::AppDelegate(Services services, Parts parts) : services_(std::move(services)), parts_(std::move(parts)) {
    ActionRouter::Targets targets;
    targets.application = [this](Command command) { perform(command); };
    targets.applicationTakes = [this](Command command) { return takes(command); };
    router_ = new ActionRouter(std::move(targets), this);
}

// The tray icon has no parent and is deleted by hand. That happens before the members are
// destroyed, so the icon goes before the menu it shows.
AppDelegate::~AppDelegate() {
    // First: the router reads the windows whenever the focus moves, and they are about to go.
    delete router_;
    router_ = nullptr;
    services_.notifications.removeObserver(settingsObserver_);
    delete statusItem_;
}

// The characters are checked by hand because strtol alone would accept leading spaces and trailing
// text. "+2" gives 2 and "-1" gives -1, while "2a", " 2" and a lone "+" give no page.
std::optional<int> AppDelegate::forcedOnboardingPage(const char* value) {
    if (!value) return std::nullopt;
    const char* digits = value;
    if (*digits == '+' || *digits == '-') ++digits;
    if (*digits == '\0') return std::nullopt;
    for (const char* c = digits; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
    }
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number. The range test also covers a 64-bit long: 3000000000 fits
    // there but is above INT32_MAX, so it gives no page.
    errno = 0;
    const long page = std::strtol(value, nullptr, 10);
    if (errno == ERANGE || page < INT32_MIN || page > INT32_MAX) return std::nullopt;
    return static_cast<int>(page);
}

void AppDelegate::launch() {
    // Every window's title bar and the window switcher show it.
    QApplication::setWindowIcon(Brand::applicationIcon());
    main_ = std::make_unique<MainWindowController>(services_.main);
    router_->setMainWindow(main_.get());
    router_->installMenuBar(main_->window()->menuBar());
    connect(main_.get(), &MainWindowController::showChangesRequested, this, [this] { showChanges(); });

    const std::optional<int> forced = forcedOnboardingPage(
        DeveloperSwitches::current().onboarding ? DeveloperSwitches::current().onboarding->c_str() : nullptr);
    // Asked even when a page is forced, so that the function runs on every launch.
    const bool needed = parts_.onboardingNeeded && parts_.onboardingNeeded();
    if ((forced || needed) && parts_.makeOnboarding) onboarding_ = parts_.makeOnboarding(forced);
    if (onboarding_) {
        // The onboarding callbacks hold a QPointer, so they do nothing once the delegate is gone.
        QPointer<AppDelegate> self(this);
        onboarding_->onReadyToScan = [self] {
            if (self) self->startIndex();
        };
        onboarding_->onFinish = [self] {
            if (self) self->showAndFocusMain();
        };
        onboarding_->showWindow();
        // A forced page, or a stored page of 2 or more, starts the index at once. With a stored
        // page of 1 it waits for onReadyToScan, and if that arrives after a start here, startIndex
        // ignores it.
        if (forced || Settings::d().getInt(SettingsKey::onboardingPage) >= 2) startIndex();
    } else {
        showAndFocusMain();
    }

    buildStatusItem();
    if (parts_.registerShortcut) {
        QPointer<AppDelegate> self(this);
        parts_.registerShortcut([self] {
            if (self) self->shortcutPressed();
        });
    }
    // With onboarding open, the index start was settled above. Otherwise it comes here, after the
    // main window has been shown.
    if (!onboarding_) startIndex();
    Snapshot::scheduleIfRequested(*this);
}

// Search Files has to stay the first entry, because the settings observer below renames whichever
// action is first.
void AppDelegate::buildStatusItem() {
    statusMenu_ = std::make_unique<QMenu>();
    statusMenu_->addAction(searchFilesTitle(), this, [this] { showMain(); });
    statusMenu_->addAction(QStringLiteral("Recent Changes"), this, [this] { showChanges(); });
    statusMenu_->addSeparator();
    statusMenu_->addAction(QStringLiteral("Rebuild Index"), this, [this] { rebuildIndex(); });
    statusMenu_->addSeparator();
    statusMenu_->addAction(QStringLiteral("Quit Zarvo"), this, [this] { quit(); });

    QPointer<QMenu> menu(statusMenu_.get());
    QPointer<AppDelegate> self(this);
    // The title depends on settings, so it is built again on each change. The guards cover a
    // notification that arrives when the menu or the delegate no longer exists.
    settingsObserver_ =
        services_.notifications.addObserver(NotificationName::settingsChanged, [menu, self](const std::any&) {
            if (!menu || !self || menu->actions().isEmpty()) return;
            menu->actions().first()->setText(self->searchFilesTitle());
        });

    statusItem_ = new QSystemTrayIcon();
    const qreal ratio = qApp->devicePixelRatio();
    statusItem_->setIcon(QIcon(QPixmap::fromImage(Brand::panelSymbol(22, ratio))));
    statusItem_->setToolTip(QStringLiteral("Zarvo"));
    statusItem_->setContextMenu(statusMenu_.get());
    // A left click opens the main window, as tray icons do on Linux; the menu is the right click's.
    connect(statusItem_, &QSystemTrayIcon::activated, this, [self](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click; other reasons, such as the right click that opens the menu,
        // are left alone.
        if (self && reason == QSystemTrayIcon::Trigger) self->showMain();
    });
    // Without a tray the menu bar and a second launch still reach the window.
    if (QSystemTrayIcon::isSystemTrayAvailable()) statusItem_->show();
}

// True whenever there is no quick bar, which lets shortcutPressed call showQuickBar without
// testing it.
bool AppDelegate::shortcutOpensMain() const {
    return Settings::d().getBool(SettingsKey::shortcutOpensWindow) || !parts_.showQuickBar;
}

QString AppDelegate::searchFilesTitle() const {
    // The item opens the main window: it names the shortcut only when the shortcut does the same.
    const QString title = parts_.shortcutTitle && shortcutOpensMain() ? parts_.shortcutTitle() : QString();
    if (title.isEmpty()) return QStringLiteral("Search Files");
    return QStringLiteral("Search Files  (") + title + QLatin1Char(')');
}

// The flag is set before start(), so a call made while start() is running returns at once.
void AppDelegate::startIndex() {
    if (indexStarted_) return;
    indexStarted_ = true;
    services_.model.start();
}

void AppDelegate::showAndFocusMain() {
    if (!main_) return;
    showInFront(main_->window());
    main_->searchField()->setFocus();
}

void AppDelegate::showMain() { showAndFocusMain(); }

void AppDelegate::showSettings() {
    if (!settings_ && parts_.makeSettings) settings_ = parts_.makeSettings();
    if (settings_) settings_->showWindow();
}

void AppDelegate::showChanges() {
    if (!changes_) changes_ = std::make_unique<ChangesWindowController>(services_.changes);
    showInFront(changes_->window());
}

// The dialog is centred only when hidden, so asking again while it is open does not move it from
// where the user put it. The QPointer turns null if the main window deletes the dialog, and the
// next call makes a new one.
void AppDelegate::showAbout() {
    if (!about_) about_ = new AboutBox(main_ ? main_->window() : nullptr);
    if (!about_->isVisible()) WindowPlacement::centre(about_, about_->sizeHint());
    showInFront(about_);
}

void AppDelegate::rebuildIndex() { services_.model.rebuild(); }

void AppDelegate::quit() { services_.quit(); }

std::optional<std::string> AppDelegate::offeredFolder() const {
    if (Settings::d().getBool(SettingsKey::noFinderScope) || !services_.fileManagerFolder) return std::nullopt;
    return services_.fileManagerFolder();
}

// A press while the quick bar is up only hides it; the next press shows it again with the folder
// read afresh.
void AppDelegate::shortcutPressed() {
    if (shortcutOpensMain()) {
        toggleMain();
        return;
    }
    if (parts_.hideQuickBar && parts_.hideQuickBar()) return;
    parts_.showQuickBar(offeredFolder());
}

// Pressing the shortcut in the active main window hides all of the application's windows, not just
// this one, since it runs the hide command.
void AppDelegate::toggleMain() {
    if (!main_) return;
    QWidget* window = main_->window();
    if (QGuiApplication::applicationState() == Qt::ApplicationActive && QApplication::activeWindow() == window) {
        perform(Command::hide);
        return;
    }
    // The folder is read before the window is shown: it is offered only while the file manager's
    // window is active, and showing ours would take that away.
    main_->setOfferedScope(offeredFolder());
    showAndFocusMain();
}

// Clears a folder left from an earlier shortcut press, so only the scope handed over applies. The
// window is shown and focused before the query is run in it.
void AppDelegate::handOff(const std::string& query, const std::optional<std::string>& scope) {
    if (!main_) return;
    main_->setOfferedScope(std::nullopt);
    showAndFocusMain();
    main_->show(query, scope);
}

// Close and minimise need an active window of this application, since perform acts on that window.
bool AppDelegate::takes(Command command) const {
    switch (command) {
        case Command::settings: return settings_ || parts_.makeSettings != nullptr;
        case Command::closeWindow:
        case Command::minimise: return QApplication::activeWindow() != nullptr;
        default: return true;
    }
}

// The main window's and the editing commands fall to the default and do nothing; the router
// handles those itself.
void AppDelegate::perform(Command command) {
    switch (command) {
        case Command::about: showAbout(); return;
        case Command::settings: showSettings(); return;
        case Command::rebuildIndex: rebuildIndex(); return;
        case Command::hide:
            // No desktop hides a whole application: each of its windows goes.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                // Open menus are top-level widgets too and are skipped. hide() keeps each window
                // and its contents, unlike closeWindow, which sends a close event the window can
                // act on.
                if (window->isVisible() && window->isWindow() && !qobject_cast<QMenu*>(window)) window->hide();
            }
            return;
        case Command::quit: quit(); return;
        case Command::closeWindow:
            if (QWidget* window = QApplication::activeWindow()) window->close();
            return;
        case Command::showMain: showMain(); return;
        case Command::showChanges: showChanges(); return;
        case Command::minimise:
            if (QWidget* window = QApplication::activeWindow()) window->showMinimized();
            return;
        case Command::website: services_.openAddress(website); return;
        case Command::installPage: services_.openAddress(std::string(website) + "/#install"); return;
        default: return;
    }
}

// A window that was never opened has no state to write, so it is skipped.
void AppDelegate::saveState() {
    if (main_) main_->saveState();
    if (changes_) changes_->saveState();
}

}  // namespace zarvo
