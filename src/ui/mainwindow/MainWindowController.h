#pragma once
// The main search window: a search field with the Standard/AI switch on top, the hint row, the
// results table and the status bar. One controller lives as long as the application; closing the
// window only hides it. Its search session runs the searches and, in AI mode, reads the field's
// description into a plan on Return, which a model may then refine and whose top files it may judge
// (describe mode); the controller wires the views of MainWindow to it and renders what it reports.
// All state here belongs to the main thread.

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QObject>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DetachedThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Timers.h"
#include "searchflow/SearchSession.h"
#include "ui/common/DeferredSettings.h"
#include "ui/common/ResultActions.h"
#include "ui/common/SearchMode.h"
#include "ui/mainwindow/ResultsTableView.h"

namespace zarvo {

class AccessBanner;
class AppModel;
class ColourImageView;
class PreviewWindow;
class IconCache;
class MainWindow;
class ModeControl;
class ResultActions;
class ResultsModel;
class Spinner;
class FittedColumns;
class Thumbnails;

class MainWindowController : public QObject {
    Q_OBJECT
public:
    struct Services {
        AppModel& model;
        NotificationCenter& notifications;
        TimerQueue& timers;
        IconCache& icons;
        Thumbnails& thumbnails;
        // The wall clock that "checked 5 minutes ago" is told from.
        std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
        // The time limits of the model steps.
        AISearch::ModelLimits limits = {};
        // Where the model steps run: off the main thread, never waited for at quit.
        std::function<bool(Task)> startStep = startDetached;
        // The mode the quick bar shows too.
        SearchMode& mode = SearchMode::shared();
    };
    static Services sharedServices();

    static constexpr int defaultWidth = 1000, defaultHeight = 620;
    static constexpr int minimumWidth = 620, minimumHeight = 320;
    static constexpr char pressReturn[] = "Press Return to search";

    explicit MainWindowController(Services services = sharedServices());
    ~MainWindowController() override;

    QMainWindow* window() const;

    // Starts a search of the field text; the rows selected now stay selected with keepSelection.
    void runSearch(bool keepSelection);
    // The quick bar's hand-off: the query, limited to the folder when there is one.
    void show(const std::string& query, const std::optional<std::string>& scope);
    // The hint row's offer to search only in a folder.
    void setOfferedScope(std::optional<std::string> folder);
    void applyOfferedScope();
    // Standard mode searches on every edit; AI mode waits for Return.
    void textEdited();

    // Back to the ranked order, keeping the selection.
    void sortByBestMatch();
    // Standard to AI mode and back, as a click on the other segment would.
    void toggleDescribe();

    // Writes the frame, the columns and the last query now (at quit).
    void saveState();

    bool aiMode() const;
    bool searching() const { return session_->searching(); }
    const std::vector<int32_t>& results() const;
    std::set<int32_t> selectedIds() const;
    // The selected rows' entries, in row order.
    Selection selection() const;
    std::optional<SortDescriptor> sortDescriptor() const;

    // The actions on the selection, for the table, its menu and the application's menus.
    ResultActions* actions() const { return actions_; }
    void openSelected();
    void revealSelected();
    void copySelected();
    void copyPathSelected();
    void trashSelected();
    // Makes the window active and front with the search field focused.
    void focusSearch();
    // Shows the preview window with the selected files, or hides it.
    void togglePreview();
    // Best guesses of a read description, marked in AI mode.
    void setBestGuesses(std::set<int32_t> ids);

    // Reads the field's description into a plan, then lets the model refine it and pick best guesses.
    void runDescribe();
    // AI mode with the description in the field, read at once: for the screenshot mode.
    void describeForTesting(const std::string& text);
    // The menu actions that act on the selection: enabled while a row is selected.
    QAction* openAction() const { return openAction_; }
    QAction* revealAction() const { return revealAction_; }
    QAction* previewAction() const { return previewAction_; }
    QAction* copyAction() const { return copyAction_; }
    QAction* copyPathAction() const { return copyPathAction_; }
    QAction* trashAction() const { return trashAction_; }
    QMenu* contextMenu() const { return contextMenu_; }

    // The views, for the window's tests.
    QLineEdit* searchField() const;
    ModeControl* modeControl() const;
    ResultsTableView* table() const;
    ResultsModel* resultsModel() const { return results_; }
    QLabel* hintLabel() const;
    QPushButton* scopeButton() const;
    QLabel* statusLabel() const;
    QLabel* emptyLabel() const;
    QWidget* topBar() const;
    QWidget* statusBar() const;
    Spinner* hintSpinner() const;
    QWidget* bannerRow() const;
    AccessBanner* banner() const;
    PreviewWindow* previewWindow() const { return preview_; }

Q_SIGNALS:
    // The "Recent Changes" button.
    void showChangesRequested();
    // The mode or the AI setting changed: what the menus offer may have changed.
    void commandStatesChanged();

private:
    void wire();
    void buildActions();
    void updateActions();
    void typeIntoSearch(const QString& text);
    // The search field's Down and Return; true when handled.
    bool fieldKey(int key);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void restoreFrame();
    void observe();
    // New rows; `keep` is chosen again, and a re-run of the shown search keeps the rows on screen
    // where they were.
    void apply(std::vector<int32_t> ids, const SearchSession::Chosen& keep, uint64_t indexSerial);
    // The selected entries, and the first selected row for when they all leave.
    SearchSession::Chosen chosen() const;
    void clearResults();
    void sortClicked(int column);
    void modeActivated(int segment);
    // The quick bar switched the mode.
    void modeSwitched();

    // The table's own sort, as its header shows it.
    std::optional<SortDescriptor> headerSort() const;
    // What the session reports: the results of a search, and describe mode's steps.
    void render(const SearchSession::Report& report);
    void render(const SearchFlow::State& state);
    void showFound(const SearchFlow::Found& found);
    // Back to no description read; the working state too, so that no spinner keeps running.
    void clearDescription();

    // The hint row, the status line and the text over an empty table, from the session's state:
    // after each report of the session, and each edit or index change that it does not search.
    void renderView();
    void updateHint();
    void updateStatus();
    void updateEmptyState();
    void updatePlaceholder();
    void updateBanner();
    // ", checked 5 minutes ago and corrected 3" after a verification, else nothing.
    std::string checkedText() const;
    // Tells the status line again when its "checked … ago" would read otherwise.
    void ageStatus();
    void refreshPreview();
    // Hides the preview; false when it was not shown.
    bool closePreview();
    void applyModeSetting();

    void stateChanged();
    void contentChanged();
    void indexReplaced();
    void settingsChanged();
    void translationReady(const std::any& text);

    Services services_;
    AppModel& model_;
    DeferredSettings deferred_;

    ResultsModel* results_ = nullptr;
    MainWindow* window_ = nullptr;
    ResultActions* actions_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* revealAction_ = nullptr;
    QAction* previewAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* copyPathAction_ = nullptr;
    QAction* trashAction_ = nullptr;
    PreviewWindow* preview_ = nullptr;

    std::optional<std::string> searchHint_;
    std::optional<std::string> offeredScope_;
    std::shared_ptr<SearchSession> session_;
    int modeListener_ = -1;
    std::vector<NotificationCenter::Token> observers_;
    Timer statusAging_;
};

}  // namespace zarvo
