#pragma once
// The Recent Changes window: the changes the index recorded from the event stream, newest first,
// filtered by kind, with system and application data hidden unless asked for, and live updates
// that can be paused. Made on first use and kept: closing it only hides it.

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QObject>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <string>

#include "app/RecentChanges.h"
#include "platform/NotificationCenter.h"
#include "platform/Timers.h"
#include "ui/shell/ChangesModel.h"
#include "ui/common/DeferredSettings.h"

namespace zarvo {

class ChangesWindowController : public QObject {
    Q_OBJECT
public:
    struct Services {
        const RecentChanges& changes;  // changesUpdated tells when they change
        std::string buildRoot;  // what the changes' paths lie below
        NotificationCenter& notifications;
        TimerQueue& timers;
        // Called on the main thread; both may start a child process, so they must not wait for it.
        std::function<void(const std::string& path)> revealFile;
        std::function<void(const std::string& folder)> openFolder;
    };
    static Services sharedServices();

    static constexpr int defaultWidth = 860, defaultHeight = 460;
    static constexpr int minimumWidth = 560, minimumHeight = 260;
    static inline const char* const emptyText = "Changes to files on your drives will appear here as they happen";

    explicit ChangesWindowController(Services services = sharedServices());
    ~ChangesWindowController() override;

    QWidget* window() const { return window_; }
    // Shows the file of a row in the file manager, or the folder it was in when it is gone.
    void reveal(int row);
    // Writes the frame now (at quit).
    void saveState();

    // The views, for the window's tests.
    QButtonGroup* filter() const { return filter_; }
    QCheckBox* hideNoise() const { return hideNoise_; }
    QCheckBox* pause() const { return pause_; }
    QTableView* table() const { return table_; }
    ChangesModel* rows() const { return rows_; }
    QLabel* emptyLabel() const { return emptyLabel_; }

private:
    void build();
    void restoreFrame();
    void reload();
    void changesUpdated();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Services services_;
    DeferredSettings deferred_;
    QWidget* window_ = nullptr;
    QButtonGroup* filter_ = nullptr;
    QCheckBox* hideNoise_ = nullptr;
    QCheckBox* pause_ = nullptr;
    QTableView* table_ = nullptr;
    ChangesModel* rows_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    NotificationCenter::Token observer_ = 0;
};

}  // namespace zarvo
