#pragma once
// The desktop application: owns the main window, the changes and settings windows, the
// onboarding window, the menus and the status item, and decides at launch between onboarding and
// the main window and when the index starts (once, whichever asks first). Quitting ends Qt's loop;
// the application role then saves the index and stops the model runner, as it does for SIGTERM.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "ui/shell/ActionRouter.h"
#include "ui/shell/ChangesWindowController.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/settings/OnboardingController.h"
#include "ui/settings/SettingsWindowController.h"

namespace zarvo {

class AppModel;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Services {
        AppModel& model;
        NotificationCenter& notifications;
        MainWindowController::Services main;
        ChangesWindowController::Services changes;
        // Ends the event loop.
        std::function<void()> quit;
        // Opens a web address; called on the main thread, so it must not wait for the browser.
        std::function<void(const std::string& address)> openAddress;
        // The folder of the file manager's window when that is the active window; none offers no
        // folder.
        std::function<std::optional<std::string>()> fileManagerFolder;
    };
    static Services sharedServices();

    // The windows that others build attach here; a part left empty is a window this build lacks.
    struct Parts {
        // Whether onboarding is needed (evaluated on every launch: it may record that it is done).
        std::function<bool()> onboardingNeeded;
        // The onboarding window at a page (or its stored one).
        std::function<std::unique_ptr<OnboardingController>(std::optional<int> page)> makeOnboarding;
        // The settings window, made once on first use.
        std::function<std::unique_ptr<SettingsWindowController>()> makeSettings;
        // The global shortcut's display form, for the status menu.
        std::function<QString()> shortcutTitle;
        // Makes the global shortcut live, each press calling `pressed`.
        std::function<void(std::function<void()> pressed)> registerShortcut;
        // Hides the quick bar when it is up; answers whether it was.
        std::function<bool()> hideQuickBar;
        // Shows the quick bar, offering the folder as its scope when there is one.
        std::function<void(const std::optional<std::string>& scope)> showQuickBar;
        // Screenshot mode: the quick bar shown (in the folder, when there is one) with the text
        // searched; its panel.
        std::function<QWidget*(const QString& text, const std::optional<QString>& scope)> openQuickBar;
    };

    static inline const char* const website = "https://zarvo.app";

    explicit AppDelegate(Services services = sharedServices(), Parts parts = {});
    ~AppDelegate() override;

    // The launch sequence; once, with the event loop about to run.
    void launch();

    void showMain();
    void showSettings();
    void showChanges();
    // Made on first use and kept, like the other windows.
    void showAbout();
    void rebuildIndex();
    void quit();
    // The global shortcut: the quick bar, or the main window when the setting says so (or there
    // is no quick bar).
    void shortcutPressed();
    // The shortcut's handler when it opens the main window: hides it when it is the active window.
    void toggleMain();
    // The quick bar hands its text (and folder) over to the main window.
    void handOff(const std::string& query, const std::optional<std::string>& scope);
    // At most once per process.
    void startIndex();
    bool indexStarted() const { return indexStarted_; }

    // "TOVRICK_ONBOARDING" as a page: an optional sign and digits only; anything else is no page.
    static std::optional<int> forcedOnboardingPage(const char* value);
    // The status menu's first item: "Search Files", with the shortcut when that opens the main
    // window too.
    QString searchFilesTitle() const;

    MainWindowController* main() const { return main_.get(); }
    ChangesWindowController* changes() const { return changes_.get(); }
    QWidget* settingsWindow() const { return settings_ ? settings_->window() : nullptr; }
    OnboardingController* onboarding() const { return onboarding_.get(); }
    QWidget* onboardingWindow() const { return onboarding_ ? onboarding_->window() : nullptr; }
    QDialog* aboutBox() const { return about_; }
    QSystemTrayIcon* statusItem() const { return statusItem_; }
    QMenu* statusMenu() const { return statusMenu_.get(); }
    ActionRouter* router() const { return router_; }
    const Services& services() const { return services_; }
    const Parts& parts() const { return parts_; }

    // Writes the windows' frames and the last query now (at quit).
    void saveState();

private:
    void perform(Command command);
    bool takes(Command command) const;
    void buildStatusItem();
    void showAndFocusMain();
    // Whether the global shortcut brings up the main window rather than the quick bar.
    bool shortcutOpensMain() const;
    // The folder a window opened by the shortcut offers as its scope.
    std::optional<std::string> offeredFolder() const;

    Services services_;
    Parts parts_;
    std::unique_ptr<MainWindowController> main_;
    std::unique_ptr<ChangesWindowController> changes_;
    std::unique_ptr<SettingsWindowController> settings_;
    std::unique_ptr<OnboardingController> onboarding_;
    // A child of the main window, gone with it.
    QPointer<QDialog> about_;
    ActionRouter* router_ = nullptr;
    std::unique_ptr<QMenu> statusMenu_;
    QSystemTrayIcon* statusItem_ = nullptr;
    bool indexStarted_ = false;
    NotificationCenter::Token settingsObserver_ = 0;
};

}  // namespace zarvo
