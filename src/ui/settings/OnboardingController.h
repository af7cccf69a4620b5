#pragma once
// The first-run guide in five pages: what Zarvo does, access to the files, the global shortcut, AI
// search (with the download of a small model when the runner is there), and the first index build
// with the offer to add the command-line tool. Pages are remembered unless one was forced, so a
// later launch resumes where the user left; finishing (or closing the window) ends onboarding for
// good, once.

#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "platform/NotificationCenter.h"
#include "ui/common/Windows.h"

class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;

namespace zarvo {

class AppModel;
class ModelDownload;

class OnboardingController : public QObject {
    Q_OBJECT
public:
    // What installing the command-line tool answered.
    using Installed = Windows::CommandInstall;
    struct Services {
        AppModel& model;
        NotificationCenter& notifications;
        // Installs the command-line tool; none leaves the offer out.
        std::function<Installed()> installCommand;
        // Shows the message of an install that needs the user once more; none shows a message box.
        std::function<void(const std::string& title, const std::string& message)> alert;
        // Makes the model download; none makes one whose callbacks run on the main queue.
        std::function<std::unique_ptr<ModelDownload>(const std::string& url)> makeDownload;
        // Whether the desktop shows a tray for the status item; none asks Qt.
        std::function<bool()> trayAvailable = {};
    };
    static constexpr int pageCount = 5;

    // Onboarding has not been finished and there is no saved index yet; a saved index from before
    // counts as onboarded, which is stored.
    static bool needed();
    // Access to every file: always on Linux, unless TOVRICK_ONBOARDING_NO_ACCESS is set.
    static bool hasAccess();

    // Opens at `page` without remembering pages, or else at the stored page; clamped to 0 to 4.
    OnboardingController(Services services, std::optional<int> page);
    ~OnboardingController() override;

    // Brings the window up, in front.
    void showWindow();
    QWidget* window() const { return window_; }

    // When the index may start; may come more than once.
    std::function<void()> onReadyToScan;
    // Once, when onboarding ends.
    std::function<void()> onFinish;

    void goNext();
    void goBack();
    void startDownload();

    int page() const { return page_; }
    bool finished() const { return finished_; }

    // The views, for the window's tests.
    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    QLabel* accessStatus() const { return accessStatus_; }
    QLabel* scanTitle() const { return scanTitle_; }
    QLabel* scanNote() const { return scanNote_; }
    QProgressBar* scanBar() const { return scanBar_; }
    QLabel* downloadNote() const { return downloadNote_; }
    QProgressBar* downloadBar() const { return downloadBar_; }
    QPushButton* downloadButton() const { return downloadButton_; }
    QCheckBox* installCommandBox() const { return installCLI_; }
    QCheckBox* aiSwitch() const { return aiSwitch_; }
    QWidget* pageView() const { return pageView_; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void build();
    void show(int page);
    void updateNext();
    void refreshAccess();
    void saveAI();
    void finish();
    void applyIndexState();
    void showDownloadDone(const Expected<std::string>& path);
    std::vector<QWidget*> keptViews() const;

    QWidget* page(const QString& title, const std::vector<QString>& body, const std::vector<QWidget*>& extra);
    QWidget* welcomePage();
    QWidget* accessPage();
    QWidget* shortcutPage();
    QWidget* aiPage();
    QWidget* readyPage();

    Services services_;
    int page_ = 0;
    bool finished_ = false;
    bool persist_ = false;

    QWidget* window_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    std::vector<QWidget*> dots_;
    QWidget* pageView_ = nullptr;
    QTimer accessTimer_;
    std::optional<NotificationCenter::Token> indexObserver_;
    QCheckBox* aiSwitch_ = nullptr;
    QCheckBox* installCLI_ = nullptr;
    // The install box's state, kept while its page is rebuilt.
    bool installCommandWanted_ = true;
    std::unique_ptr<ModelDownload> download_;

    // Made once and kept across page rebuilds, so a page shown again keeps their last state.
    QLabel* accessStatus_ = nullptr;
    QLabel* scanTitle_ = nullptr;
    QLabel* scanNote_ = nullptr;
    QProgressBar* scanBar_ = nullptr;
    QLabel* downloadNote_ = nullptr;
    QProgressBar* downloadBar_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
};

}  // namespace zarvo
