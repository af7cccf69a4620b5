#pragma once
// The quick bar: a search field over up to eight visible result rows and a one-line footer, brought
// up over any program by the global shortcut. The field keeps the keyboard: arrows move the
// selection, Return opens, Ctrl-Return shows in the file manager, Tab hands the text to the main
// window, Escape clears or hides, Ctrl-D switches AI search. The search flow runs every search and,
// in AI mode, after a pause lets a language model refine the description and then judge the top
// results, whose best guesses go first with a mark; the bar shows what the flow reports, capped at
// its rows. All state here belongs to the main thread. One controller lives as long as the
// application.

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DetachedThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Timers.h"
#include "searchflow/SearchSession.h"
#include "ui/common/SearchMode.h"
#include "ui/quickbar/QuickRows.h"
#include "ui/common/ResultActions.h"

class QTimer;

namespace zarvo {

class AppModel;
class ColourImageView;
class IconCache;
class PillButton;
class QuickPanel;
class Spinner;
class Thumbnails;

class QuickBarController : public QObject {
    Q_OBJECT
public:
    struct Services {
        AppModel& model;
        NotificationCenter& notifications;
        TimerQueue& timers;
        IconCache& icons;
        Thumbnails& thumbnails;
        // Opening a file and showing it in the file manager.
        Launchers launchers = {};
        // The time limits of the model steps.
        AISearch::ModelLimits limits = {};
        // Where the model steps run: off the main thread, never waited for at quit.
        std::function<bool(Task)> startStep = startDetached;
        // The mode the main window shows too.
        SearchMode& mode = SearchMode::shared();
    };
    static Services sharedServices();

    static constexpr int width = 720;
    static constexpr int fieldRowHeight = 60;
    static constexpr int footerHeight = 28;
    static constexpr size_t maxRows = 200;
    // How long the text must rest after a search in AI mode before a model is asked.
    static constexpr Duration aiPause = std::chrono::milliseconds(500);

    explicit QuickBarController(Services services = sharedServices());
    ~QuickBarController() override;

    // Shows the bar on the screen under the pointer with the field focused, its text selected and
    // searched again. `scope`: a folder the search may be limited to.
    void show(const std::optional<std::string>& scope);
    void hide();
    bool visible() const;
    void runSearch();
    // The height for `rows` results, with or without a footer.
    static int heightFor(size_t rows, bool footer);
    // The folder as a row shows it: ~ for the home folder and what lies below it.
    static std::string displayFolder(const std::string& folder);

    // The main window's hand-off: the text and, with the scope on, the folder.
    std::function<void(const std::string& text, const std::optional<std::string>& scope)> openInWindow;

    // Actions on the chosen row (the row of a context menu, else the selected one).
    void openChosen();
    void revealChosen();
    void copyChosenPath();
    // The context menu of a row: Open, Show in File Manager, Copy Path, acting on that row.
    std::unique_ptr<QMenu> rowMenu(int row);
    void move(int step);
    void escape();
    void handOff();
    void toggleScope();
    void toggleAI();

    // For tests.
    QuickPanel* panel() const { return panel_; }
    QLineEdit* field() const { return field_; }
    QListView* list() const { return list_; }
    QLabel* footer() const { return footer_; }
    PillButton* scopeButton() const { return scopeButton_; }
    PillButton* aiButton() const { return aiButton_; }
    ColourImageView* glyph() const { return glyph_; }
    Spinner* spinner() const { return spinner_; }
    QuickRowsModel* rows() const { return rows_; }
    const std::vector<int32_t>& results() const { return rows_->results(); }
    std::string queryText() const;
    // The path an action on the chosen row would act on: nothing without a chosen row, or when its
    // entry is no longer the one shown.
    std::optional<std::string> chosenPath() const;
    ResultActions* actions() const { return actions_; }
    static QuickRowEntries rowInfo(const std::vector<int32_t>& ids, const IndexReader& reader);
    // The footer's count of `total` results, naming the files that mention `words` when `content`
    // added some.
    static std::string summary(size_t total, const std::optional<ContentMatches::Found>& content,
                               const std::vector<std::string>& words);

private:
    // The footer: the lead with as many of the keys' hints as fit.
    void setFooter(const std::string& lead, const char* keys);
    void build();
    void observe();
    // Shows the rows and their footer; with `keepChosen` the entry chosen stays chosen where it
    // moved (else the row at its place), otherwise the first row is chosen.
    void apply(std::vector<int32_t> ids, size_t total, bool keepChosen, const std::vector<std::string>& suggested = {});
    // What the session reports, at most maxRows of it shown.
    void render(const SearchSession::Report& report);
    void render(const SearchFlow::State& state);
    // Takes in the row entries of an answer's first rows, which it answers.
    std::vector<int32_t> takeRows(const SearchFlow::Found& found);
    // The spinner in the glyph's place while a model works, with the footer saying what it does.
    void working(const QString& footer);
    void doneWorking();
    void resize();
    void layoutContent();
    void updateScopeButton();
    void updateAIButton();
    // The main window switched the mode.
    void modeSwitched();
    bool aiMode() const;
    bool fieldKey(QKeyEvent& event);
    int selectedRow() const;
    int chosenRow() const;
    // The chosen row for the actions; nothing as for chosenPath().
    std::optional<Selection> chosen() const;
    void indexReplaced();
    // The keys typed between the shortcut and the bar's activation, into the field.
    void typeHeldKeys();
    void translationReady(const std::any& text);

    bool eventFilter(QObject* watched, QEvent* event) override;

    Services services_;
    AppModel& model_;

    QuickPanel* panel_ = nullptr;
    ColourImageView* glyph_ = nullptr;
    Spinner* spinner_ = nullptr;
    QLineEdit* field_ = nullptr;
    PillButton* scopeButton_ = nullptr;
    PillButton* aiButton_ = nullptr;
    QWidget* divider_ = nullptr;
    QListView* list_ = nullptr;
    QuickRowsModel* rows_ = nullptr;
    QLabel* footer_ = nullptr;
    ResultActions* actions_ = nullptr;
    QTimer* holdLimit_ = nullptr;  // of the keys typed right after the shortcut

    std::shared_ptr<SearchSession> session_;
    int modeListener_ = -1;
    bool searchShown_ = false;  // the search under way has shown its own answer
    std::optional<std::string> scope_;
    bool scopeOn_ = false;
    int top_ = 0;  // screen y of the bar's top edge; 0: not placed yet
    size_t lastTotal_ = 0;
    int clickedRow_ = -1;  // the row of the open context menu
    uint64_t resultsSerial_ = 0;  // the index the shown ids belong to
    // The content matches taken into the shown results, and the words they mention.
    std::optional<ContentMatches::Found> content_;
    std::vector<std::string> contentWords_;
    std::vector<NotificationCenter::Token> observers_;
};

}  // namespace zarvo
