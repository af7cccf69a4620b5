#pragma once
// The settings window: General (shortcut, AI search and its model, what the index keeps, folders
// left out) and Languages (what descriptions can be written in, a try box, My words). Made once and
// kept; closing it only hides it. Each control writes its keys at once and refreshes what depends
// on them, except My words, which is written once typing pauses and when the window hides.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Timers.h"
#include "ui/common/DeferredSettings.h"

namespace zarvo {

class AppModel;
class LanguageStore;
class ShortcutRecorder;
class Translator;

class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    struct Services {
        AppModel& model;
        NotificationCenter& notifications;
        TimerQueue& timers;
        LanguageStore& languages;
        Translator& translator;
        // Stops the local model runner.
        std::function<void()> stopRunner;
    };
    static Services sharedServices();

    explicit SettingsWindowController(Services services = sharedServices());
    ~SettingsWindowController() override;

    // Brings the window up, in front, refreshed.
    void showWindow();
    QWidget* window() const { return window_; }

    // What the folder dialog hands back: each folder not listed yet is added by its resolved path.
    void addFolders(const std::vector<std::string>& chosen);
    void removeSelectedFolders();
    // What the model file dialog hands back; nothing when it was cancelled.
    void useModelFile(const std::optional<std::string>& path);
    void modelChosen();
    void toggled();

    void refreshLanguages();
    void updateTry();

    // The views, for the window's tests.
    QTabWidget* tabs() const { return tabs_; }
    QLabel* shortcutNote() const { return shortcutNote_; }
    ShortcutRecorder* recorder() const { return recorder_; }
    QCheckBox* quickBarBox() const { return quickBar_; }
    QCheckBox* aiSearchBox() const { return aiSearch_; }
    QCheckBox* includeSystemBox() const { return includeSystem_; }
    QCheckBox* finderScopeBox() const { return finderScope_; }
    QComboBox* modelPopup() const { return modelPopup_; }
    QLabel* modelNote() const { return modelNote_; }
    QPushButton* downloadButton() const { return downloadModel_; }
    QListWidget* folderList() const { return table_; }
    QLabel* folderProblemsNote() const { return folderProblemsNote_; }
    QPushButton* removeButton() const { return removeButton_; }
    const std::vector<std::string>& folders() const { return folders_; }
    QLabel* languagesNote() const { return languagesNote_; }
    QLabel* problemsNote() const { return problemsNote_; }
    QLineEdit* tryField() const { return tryField_; }
    QLabel* tryResult() const { return tryResult_; }
    QPlainTextEdit* myWordsEditor() const { return myWordsView_; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* buildGeneral();
    QWidget* buildLanguages();
    void reloadModels();
    // With AI search on, the on-device model (which never runs on Linux) gives way to a listed
    // model file, which becomes the chosen model: the menu starts on a choice that works.
    void startOnWorkingModel();
    void chooseModelFile();
    void chooseFolders();
    void saveFolders();
    void reloadFolderList();
    // The window takes the size of its tallest tab, up to its screen; beyond that the tab scrolls.
    void fitToContent();
    void myWordsEdited();
    void storeMyWordsNow();
    void translationArrived(const std::string& description);

    Services services_;
    DeferredSettings myWordsWriter_;
    std::vector<NotificationCenter::Token> observers_;

    QWidget* window_ = nullptr;
    QTabWidget* tabs_ = nullptr;

    QListWidget* table_ = nullptr;
    std::vector<std::string> folders_;
    QLabel* folderProblemsNote_ = nullptr;
    QCheckBox* includeSystem_ = nullptr;
    QCheckBox* finderScope_ = nullptr;
    ShortcutRecorder* recorder_ = nullptr;
    QLabel* shortcutNote_ = nullptr;
    QCheckBox* quickBar_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QCheckBox* aiSearch_ = nullptr;
    QComboBox* modelPopup_ = nullptr;
    QLabel* modelNote_ = nullptr;
    QWidget* downloadRow_ = nullptr;
    QPushButton* downloadModel_ = nullptr;

    QLabel* languagesNote_ = nullptr;
    QLabel* problemsNote_ = nullptr;
    QLineEdit* tryField_ = nullptr;
    QLabel* tryResult_ = nullptr;
    QPlainTextEdit* myWordsView_ = nullptr;
    bool myWordsPending_ = false;
    bool fitPending_ = false;
};

}  // namespace zarvo
