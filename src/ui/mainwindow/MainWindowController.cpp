/*
 * Joins the window's widgets to a SearchSession and to the index. The field's text, the mode and
 * the header's sort are handed to the session as they change; runSearch() or runDescribe() then
 * starts the work, and the answers come back through render(), which fills the results model and
 * redraws the hint, the status and the empty text. Index, settings and mode notifications enter
 * through observe() and the mode listener and lead to the same calls. aiMode() reads the session,
 * so a mode change must reach setAI() before other code asks for the mode.
 */
#include "ui/mainwindow/MainWindowController.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QThreadPool>
#include <cmath>
#include <mutex>
#include <utility>

#include "app/AppModel.h"
#include "languages/Translator.h"
#include "models/AIModelChoice.h"
#include "models/Refinement.h"
#include "platform/Calendar.h"
#include "plansearch/ContentMatches.h"
#include "plansearch/PlanLabels.h"
#include "platform/FormatCount.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "search/ScopePrefix.h"
#include "search/Vocabulary.h"
#include "ui/mainwindow/AccessBanner.h"
#include "ui/common/Brand.h"
#include "ui/common/FilesAndFolders.h"
#include "ui/mainwindow/PreviewWindow.h"
#include "ui/common/IconCache.h"
#include "ui/common/OpenFailure.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/mainwindow/ResultsModel.h"
#include "ui/mainwindow/ResultsTableView.h"
#include "ui/common/Spinner.h"
#include "ui/common/Thumbnails.h"
#include "ui/mainwindow/FittedColumns.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/common/WindowPlacement.h"

namespace zarvo {

namespace {

constexpr char readingText[] = "Reading your description\u2026";

// The search side keeps its text as UTF-8 std::string and Qt wants QString; texts cross over here.
QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Names the five shared objects. Other members used below, such as the mode and the clock, are
// left to what Services gives them by default.
MainWindowController::Services MainWindowController::sharedServices() {
    return {AppModel::shared(), NotificationCenter::shared(), TimerQueue::shared(), IconCache::shared(),
            Thumbnails::shared()};
}

// The results model is made before the window, whose table needs it, and both before the session,
// whose reports are drawn into them. wire() comes before the saved text is put in the field, so
// that the session hears of that text.
MainWindowController::MainWindowController(Services services)
    : services_(services),
      model_(services.model),
      deferred_(services.timers),
      results_(new ResultsModel(services.model.reader(), services.icons, services.thumbnails, this)),
      window_(new MainWindow(results_)) {
    // The listeners below are held by objects that can outlive this one, so they capture a
    // QPointer and do nothing once it is null.
    QPointer<MainWindowController> self(this);
    session_ = SearchSession::make(
        {services.model, services.notifications.mainQueue(), services.timers, services.limits, services.startStep}, {},
        SearchSession::Reading::onReturn, [this](const SearchSession::Report& report) { render(report); });
    window_->setMinimumSize(minimumWidth, minimumHeight);
    window_->resize(defaultWidth, defaultHeight);
    wire();
    restoreFrame();
    // Read after restoreFrame(), because a header's saved state can include its sort.
    session_->setSort(headerSort());
    observe();
    modeListener_ = services_.mode.listen([self] {
        if (self) self->modeSwitched();
    });
    // The restored text is searched by the next trigger, normally the index reporting ready.
    searchField()->setText(qs(Settings::d().stringValue(SettingsKey::lastQuery).value_or("")));
    updateBanner();
    renderView();
    // Access given elsewhere is noticed on coming back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) updateBanner();
    });
}

// The session goes first, so that no report is drawn into a window being torn down. The window has
// no parent and is deleted by hand; the results model is a child of this object and is destroyed
// after it, so the table does not outlive its model.
MainWindowController::~MainWindowController() {
    session_.reset();
    services_.mode.stopListening(modeListener_);
    services_.mode.flush();
    for (const auto token : observers_) services_.notifications.removeObserver(token);
    // Closing the window moves focus off the field, and by then the window is only a QWidget.
    searchField()->removeEventFilter(this);
    window_->removeEventFilter(this);
    delete window_;
}

// Shorthands for views that the window owns; the pointers are good until the destructor deletes
// it.
QMainWindow* MainWindowController::window() const { return window_; }
QLineEdit* MainWindowController::searchField() const { return window_->searchField(); }
ModeControl* MainWindowController::modeControl() const { return window_->modeControl(); }
ResultsTableView* MainWindowController::table() const { return window_->table(); }
QLabel* MainWindowController::hintLabel() const { return window_->hintLabel(); }
QPushButton* MainWindowController::scopeButton() const { return window_->scopeButton(); }
QLabel* MainWindowController::statusLabel() const { return window_->statusLabel(); }
QLabel* MainWindowController::emptyLabel() const { return window_->emptyLabel(); }
QWidget* MainWindowController::topBar() const { return window_->topBar(); }
QWidget* MainWindowController::statusBar() const { return window_->statusBar(); }
Spinner* MainWindowController::hintSpinner() const { return window_->hintSpinner(); }
QWidget* MainWindowController::bannerRow() const { return window_->bannerRow(); }
AccessBanner* MainWindowController::banner() const { return window_->banner(); }

void MainWindowController::wire() {
    connect(window_->banner()->rescan(), &QPushButton::clicked, this, [this] { model_.rebuild(); });
    connect(window_->scopeButton(), &QPushButton::clicked, this, [this] { applyOfferedScope(); });
    ResultsTableView* table = window_->table();
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { sortClicked(column); });
    // Before the menus hear of it, which ask for the sort.
    connect(table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this] { session_->setSort(headerSort()); });
    // rowAt() gives -1 where there is no row, as below the last of a short list, and the range is
    // then widened to the end. With rows 22 pixels high in a viewport of 440, a list scrolled to
    // row 100 passes 100 to 119, while a list of five rows passes 0 to 5 and loses nothing.
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, table] {
        const int first = table->rowAt(0);
        const int last = table->rowAt(table->viewport()->height() - 1);
        results_->forgetRowsOutside(first < 0 ? 0 : first, last < 0 ? results_->rowCount() : last);
    });
    connect(window_->changesButton(), &QPushButton::clicked, this, &MainWindowController::showChangesRequested);
    buildActions();

    // Every change of the text, the window's own or the user's, is what the next search asks; the
    // user's is told before the change itself.
    const auto ask = [this](const QString& text) { session_->setText(text.toStdString()); };
    // Order matters for a user's edit: textEdited comes before textChanged, so its handler gives
    // the session the new text itself before acting on it. Without that, the search would ask for
    // the text before the keystroke.
    connect(searchField(), &QLineEdit::textChanged, this, ask);
    connect(searchField(), &QLineEdit::textEdited, this, [this, ask](const QString& text) {
        ask(text);
        textEdited();
    });
    searchField()->installEventFilter(this);
    window_->installEventFilter(this);
    connect(modeControl(), &ModeControl::activated, this, [this](int segment) { modeActivated(segment); });
    applyModeSetting();
    updatePlaceholder();
}

void MainWindowController::buildActions() {
    actions_ = new ResultActions(model_.reader(), services_.notifications.mainQueue(), this);
    // The refusal stands in the status line until the next updateStatus() writes over it.
    connect(actions_, &ResultActions::refused, this, [this](const QString& text) { statusLabel()->setText(text); });
    connect(actions_, &ResultActions::failed, this,
            [this](const QString& text, const QString& details) { OpenFailure::alert(window_, text, details); });
    // Makes an action, owned by this object, that calls one of the member functions below. The
    // context menu shows these same objects, so enabling one changes its menu entry too.
    auto action = [this](const char* title, void (MainWindowController::*run)()) {
        auto* made = new QAction(QString::fromUtf8(title), this);
        connect(made, &QAction::triggered, this, [this, run] { (this->*run)(); });
        return made;
    };
    openAction_ = action(ActionTitle::open, &MainWindowController::openSelected);
    revealAction_ = action(ActionTitle::reveal, &MainWindowController::revealSelected);
    previewAction_ = action(ActionTitle::preview, &MainWindowController::togglePreview);
    copyAction_ = action(ActionTitle::copy, &MainWindowController::copySelected);
    copyPathAction_ = action(ActionTitle::copyPath, &MainWindowController::copyPathSelected);
    trashAction_ = action(ActionTitle::trash, &MainWindowController::trashSelected);
    contextMenu_ = new QMenu(table());
    contextMenu_->addAction(openAction_);
    contextMenu_->addAction(revealAction_);
    contextMenu_->addAction(previewAction_);
    contextMenu_->addSeparator();
    contextMenu_->addAction(copyAction_);
    contextMenu_->addAction(copyPathAction_);
    contextMenu_->addSeparator();
    contextMenu_->addAction(trashAction_);

    connect(table(), &ResultsTableView::openRequested, this, [this] { openSelected(); });
    connect(table(), &QAbstractItemView::doubleClicked, this, [this] { openSelected(); });
    connect(table(), &ResultsTableView::searchFocusRequested, this, [this] { focusSearch(); });
    // Escape undoes one thing at a time: an open preview closes first, and the next press goes to
    // the field.
    connect(table(), &ResultsTableView::escapePressed, this, [this] {
        if (!closePreview()) focusSearch();
    });
    connect(table(), &ResultsTableView::previewToggled, this, [this] { togglePreview(); });
    connect(table(), &ResultsTableView::typed, this, [this](const QString& text) { typeIntoSearch(text); });
    connect(table(), &ResultsTableView::menuRequested, this, [this](const QPoint& at) {
        updateActions();
        contextMenu_->popup(table()->viewport()->mapToGlobal(at));
    });
    // The table already has its model here. Setting another model would give it a new selection
    // model, and this connection would stay with the old one.
    connect(table()->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        updateActions();
        refreshPreview();
    });
    // A model reset empties the selection without emitting selectionChanged, so the actions would
    // stay enabled with nothing selected.
    connect(results_, &QAbstractItemModel::modelReset, this, [this] { updateActions(); });
    updateActions();
}

void MainWindowController::updateActions() {
    const bool any = table()->selectionModel()->hasSelection();
    for (QAction* action : {openAction_, revealAction_, previewAction_, copyAction_, copyPathAction_, trashAction_})
        action->setEnabled(any);
}

// The rows are sorted because selectedRows() promises no order; files are then acted on from top
// to bottom. A row whose entry can no longer be read is left out, so the list may be shorter than
// the selection or empty. The serial says which index the ids belong to.
Selection MainWindowController::selection() const {
    Selection chosen;
    chosen.indexSerial = results_->indexSerial();
    QModelIndexList rows = table()->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows) {
        const auto entry = results_->info(index.row());
        if (!entry) continue;
        chosen.items.push_back({results_->results()[size_t(index.row())], entry->nameBytes});
    }
    return chosen;
}

void MainWindowController::openSelected() { actions_->open(selection()); }
void MainWindowController::revealSelected() { actions_->reveal(selection()); }
void MainWindowController::copySelected() { actions_->copy(selection()); }
void MainWindowController::copyPathSelected() { actions_->copyPaths(selection()); }
void MainWindowController::trashSelected() { actions_->moveToTrash(selection()); }

// The window is shown before it is activated, as a hidden window cannot take the keyboard.
void MainWindowController::focusSearch() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    searchField()->setFocus(Qt::OtherFocusReason);
}

// The preview window is made on first use and afterwards only hidden and shown. It gets its paths
// and its place before it appears, so it does not open with old contents or jump. Where no paths
// can be had, it gets an empty list.
void MainWindowController::togglePreview() {
    if (preview_ && preview_->isVisible()) {
        preview_->hide();
        return;
    }
    if (!preview_) preview_ = new PreviewWindow(window_, table());
    preview_->showPaths(actions_->paths(selection()).value_or(std::vector<std::string>{}));
    WindowPlacement::beside(preview_, QSize(PreviewWindow::defaultWidth, PreviewWindow::defaultHeight), window_);
    preview_->show();
}

// Tells whether there was a preview to close. Escape depends on this: on false, the table moves
// the focus to the field and the field handles the key itself.
bool MainWindowController::closePreview() {
    if (!preview_ || !preview_->isVisible()) return false;
    preview_->hide();
    return true;
}

// A hidden preview is left alone, since togglePreview() gives it the current paths when it is
// shown again.
void MainWindowController::refreshPreview() {
    if (preview_ && preview_->isVisible())
        preview_->showPaths(actions_->paths(selection()).value_or(std::vector<std::string>{}));
}

// Outside AI mode the marks are cleared whatever ids are passed, so a late answer marks nothing
// after a switch to Standard.
void MainWindowController::setBestGuesses(std::set<int32_t> ids) {
    results_->setBestGuesses(aiMode() ? std::move(ids) : std::set<int32_t>{});
}

void MainWindowController::typeIntoSearch(const QString& text) {
    searchField()->setFocus(Qt::OtherFocusReason);
    // Moves to the end and drops any selection in the field, which insert() would otherwise
    // replace: "x" typed over the table turns "report" into "reportx".
    searchField()->end(false);
    // insert() counts as the user's edit: it reports textEdited, which searches.
    searchField()->insert(text);
}

// Handles a key pressed in the field without modifiers. True means the key is used up; false lets
// the field treat it as usual, as for Down over an empty table or Escape with no preview open.
bool MainWindowController::fieldKey(int key) {
    if (key == Qt::Key_Escape) return closePreview();
    if (key == Qt::Key_Down) {
        if (results_->rowCount() == 0) return false;
        table()->setFocus(Qt::OtherFocusReason);
        if (!table()->selectionModel()->hasSelection()) table()->selectOnly(0);
        return true;
    }
    // Before anything has been read, the description has no text and so differs from the field,
    // which makes Return read it. An empty field in AI mode also goes that way: runDescribe()
    // returns at once, but the key still counts as used. Otherwise the first row is chosen if none
    // is, and the selection is opened.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A description is read once; Return on the description read opens, as in Standard mode.
        if (aiMode() && session_->description().text != session_->trimmed()) {
            runDescribe();
            return true;
        }
        if (!table()->selectionModel()->hasSelection() && results_->rowCount() > 0) table()->selectOnly(0);
        openSelected();
        return true;
    }
    return false;
}

// The keypad modifier is masked out because Enter on the keypad carries it, as do the arrow keys
// on macOS. Shift or Control leaves the key to the field.
bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && fieldKey(key->key())) return true;
    }
    // The preview belongs to the window: it goes when the window closes.
    if (watched == window_ && event->type() == QEvent::Hide) closePreview();
    return QObject::eventFilter(watched, event);
}

// The geometry is binary and the settings hold strings, hence the base64. A missing or unusable
// frame gives the default size in the centre; missing columns leave the widths the window was
// built with.
void MainWindowController::restoreFrame() {
    Settings& settings = Settings::d();
    const auto frame = settings.stringValue(SettingsKey::mainWindowFrame);
    if (!frame || !WindowPlacement::restore(window_, QByteArray::fromBase64(QByteArray::fromStdString(*frame))))
        WindowPlacement::centre(window_, QSize(defaultWidth, defaultHeight));
    if (const auto columns = settings.stringValue(SettingsKey::resultsColumns))
        window_->columns()->restore(QByteArray::fromBase64(QByteArray::fromStdString(*columns)));
}

// These are the same three keys that startup reads. setString() puts the writing off, so flush()
// is needed to have them stored by the time this returns.
void MainWindowController::saveState() {
    deferred_.setString(SettingsKey::mainWindowFrame, window_->saveGeometry().toBase64().toStdString());
    deferred_.setString(SettingsKey::resultsColumns, table()->horizontalHeader()->saveState().toBase64().toStdString());
    deferred_.setString(SettingsKey::lastQuery, session_->asked().text);
    deferred_.flush();
}

// The tokens are kept for the destructor, which removes the observers. The translation has its own
// observer because its handler needs the text sent with the notification; the others ignore what
// is sent.
void MainWindowController::observe() {
    NotificationCenter& center = services_.notifications;
    QPointer<MainWindowController> self(this);
    auto on = [&](const char* name, void (MainWindowController::*handler)()) {
        observers_.push_back(center.addObserver(name, [self, handler](const std::any&) {
            if (self) (self.data()->*handler)();
        }));
    };
    on(NotificationName::indexStateChanged, &MainWindowController::stateChanged);
    on(NotificationName::indexContentChanged, &MainWindowController::contentChanged);
    on(NotificationName::indexReplaced, &MainWindowController::indexReplaced);
    on(NotificationName::settingsChanged, &MainWindowController::settingsChanged);
    observers_.push_back(center.addObserver(NotificationName::translationReady, [self](const std::any& text) {
        if (self) self->translationReady(text);
    }));
}

bool MainWindowController::aiMode() const { return session_->asked().ai; }

const std::vector<int32_t>& MainWindowController::results() const { return results_->results(); }

// Ids rather than rows, because rows shift when results are replaced. A row beyond the current
// results is skipped, so it cannot read past the end of the list.
std::set<int32_t> MainWindowController::selectedIds() const {
    std::set<int32_t> ids;
    const auto& rows = results_->results();
    for (const QModelIndex& index : table()->selectionModel()->selectedRows()) {
        if (index.row() >= 0 && static_cast<size_t>(index.row()) < rows.size()) ids.insert(rows[size_t(index.row())]);
    }
    return ids;
}

// What the session was last asked for. headerSort() below reads what the header shows, and the two
// agree once setSort() has been called.
std::optional<SortDescriptor> MainWindowController::sortDescriptor() const { return session_->asked().sort; }

// No value means rank order: the indicator is hidden, or its section is not one of the columns,
// such as the -1 that sortByBestMatch() sets.
std::optional<SortDescriptor> MainWindowController::headerSort() const {
    const QHeaderView* header = table()->horizontalHeader();
    if (!header->isSortIndicatorShown()) return std::nullopt;
    const int column = header->sortIndicatorSection();
    if (column < 0 || column >= ResultsModel::columns) return std::nullopt;
    return SortDescriptor{ResultsModel::columnId(column), header->sortIndicatorOrder() == Qt::AscendingOrder};
}

void MainWindowController::sortClicked(int column) {
    // The header has turned its indicator before telling of the click: the same column the other
    // way, another column its own first way. Only out of rank order does the click start afresh.
    QHeaderView* header = table()->horizontalHeader();
    if (!header->isSortIndicatorShown()) {
        // Shown before it is set, because setting it emits sortIndicatorChanged, whose handler
        // calls headerSort(), and that gives no sort for a hidden indicator.
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column,
                                 ResultsModel::ascendingFirst(column) ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    session_->setSort(headerSort());
    runSearch(true);
}

// Whether rows stay chosen is settled later: showFound() asks the session's keepsChosen() when the
// answer comes.
void MainWindowController::runSearch(bool keepSelection) { session_->run(keepSelection); }

// The session reports here. A search state goes to the overload below; other reports note the
// query for the next start and, where the text was not searched, clear the table. A description
// being read keeps its hint, as pressReturn would ask for what is already happening. Each path
// ends in one redraw.
void MainWindowController::render(const SearchSession::Report& report) {
    if (const auto* state = std::get_if<SearchFlow::State>(&report)) {
        render(*state);
    } else {
        // Written later, off the main thread: this runs on every keystroke.
        deferred_.setString(SettingsKey::lastQuery, session_->asked().text);
        if (std::holds_alternative<SearchSession::Unsearched>(report)) {
            // A description is searched only once it has been read into a plan, on Return.
            if (session_->query().isEmpty()) searchHint_.reset();
            else if (!session_->description().working) searchHint_ = pressReturn;
            clearResults();
        }
    }
    renderView();
}

// Names found replace the list, content matches replace it but keep the selection, and picks only
// mark rows already there. Other states change nothing here and just lead to the caller's redraw.
void MainWindowController::render(const SearchFlow::State& state) {
    if (const auto* found = std::get_if<SearchFlow::Found>(&state)) {
        showFound(*found);
    } else if (const auto* content = std::get_if<SearchFlow::ContentFound>(&state)) {
        // If the session still holds the names' answer, its hint and serial are used. A second
        // content report then builds on the names' hint and not on the line the first one made.
        // Without it, the rows stay tied to the index of those shown.
        uint64_t serial = results_->indexSerial();
        if (const SearchFlow::Found* names = session_->heldNames()) {
            searchHint_ = names->hint;
            serial = names->indexSerial;
        }
        searchHint_ = ContentMatches::hint(content->found, content->words, searchHint_);
        apply(content->found.results, chosen(), serial);
    } else if (std::holds_alternative<SearchFlow::Picked>(state)) {
        const std::vector<int32_t>& picks = session_->description().picks;
        results_->setBestGuesses(std::set<int32_t>(picks.begin(), picks.end()));
    }
}

// The plan is set before the new rows go in, so rows and plan belong to the same search by the
// time the table draws them. An empty Chosen makes apply() drop the selection.
void MainWindowController::showFound(const SearchFlow::Found& found) {
    searchHint_ = session_->hint(found);
    results_->setHoldingPlan(session_->searchedPlan());
    apply(found.ids, session_->keepsChosen() ? chosen() : SearchSession::Chosen{}, found.indexSerial);
}

// The serial 0 goes with an empty list; the next apply() brings the serial of its own index.
void MainWindowController::clearResults() {
    session_->mentionsGone();
    results_->setResults({}, 0);
}

// Replaces the rows and puts back the selection and the scroll position. The resting row's id and
// the scroll value must be read before setResults(), which discards the rows they refer to.
// Without rows to keep, a new search starts at the top.
void MainWindowController::apply(std::vector<int32_t> ids, const SearchSession::Chosen& keep, uint64_t indexSerial) {
    // Only a new search or a sort moves what the user sees: rows that an index change adds or
    // removes above the pointer must not slide another file under it.
    const bool refresh = session_->refreshesShown();
    const auto resting = refresh ? table()->restingRow() : std::nullopt;
    const int32_t restingId = resting ? results_->results()[size_t(resting->row)] : -1;
    const int scrolled = table()->verticalScrollBar()->value();
    results_->setResults(std::move(ids), indexSerial);
    if (!keep.ids.empty()) {
        // The kept rows are collected first and selected in one call, so listeners hear of one
        // change and the preview is not refreshed for every row.
        QItemSelection selection;
        QModelIndex first;
        for (const size_t row : SearchSession::keptRows(results_->results(), keep)) {
            const QModelIndex cell = results_->index(int(row), 0);
            if (!first.isValid()) first = cell;
            selection.select(cell, cell);
        }
        table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The keys move on from the kept rows.
        if (first.isValid()) table()->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    } else if (!results_->results().empty() && !refresh) {
        table()->scrollToTop();
    }
    // Done after setCurrentIndex(), which can scroll the table by itself. If the file under the
    // pointer was at row 10 and two rows came in above, it is now at row 12 and is shown at its
    // old height. If it has gone, or there was none, the old scroll value is restored.
    if (refresh) {
        const auto& rows = results_->results();
        const auto now = std::find(rows.begin(), rows.end(), restingId);
        if (resting && now != rows.end()) table()->showRowAt(int(now - rows.begin()), resting->y);
        else table()->setScrolled(scrolled);
    }
    // A model reset drops the selection silently, so the preview is updated here and not just on
    // selectionChanged.
    refreshPreview();
}

// The place is the topmost selected row: rows 9, 4 and 7 give 4. With nothing selected it has no
// value.
SearchSession::Chosen MainWindowController::chosen() const {
    SearchSession::Chosen chosen{selectedIds(), std::nullopt};
    for (const QModelIndex& index : table()->selectionModel()->selectedRows())
        chosen.place = std::min(chosen.place.value_or(size_t(index.row())), size_t(index.row()));
    return chosen;
}

// Puts a query in the field from outside and runs it. The run is explicit because setText() does
// not count as a user's edit. In AI mode the text is read at once, without waiting for Return.
void MainWindowController::show(const std::string& query, const std::optional<std::string>& scope) {
    // A folder the query language cannot quote gives no scope: the query alone.
    const std::optional<std::string> prefix = scope ? ScopePrefix::forFolder(*scope) : std::nullopt;
    searchField()->setText(qs(prefix.value_or("") + query));
    searchField()->setFocus();
    searchField()->end(false);
    if (aiMode()) runDescribe();
    else runSearch(false);
}

void MainWindowController::setOfferedScope(std::optional<std::string> folder) {
    offeredScope_ = std::move(folder);
    renderView();
}

// The prefix is made before the offer is cleared, since it is built from it. Scopes already in the
// text are removed, so the new folder replaces them. If the folder gives no prefix, the text stays
// and is searched as it is.
void MainWindowController::applyOfferedScope() {
    if (!offeredScope_) return;
    const std::optional<std::string> prefix = ScopePrefix::forFolder(*offeredScope_);
    offeredScope_.reset();
    if (prefix) searchField()->setText(qs(*prefix + ScopePrefix::withoutScopes(session_->asked().text)));
    searchField()->setFocus();
    searchField()->end(false);
    runSearch(false);
}

// In Standard mode each edit searches. In AI mode it only asks for Return, as the changed text has
// not been read, and nothing happens if the session does not count it as an edit.
void MainWindowController::textEdited() {
    if (!aiMode()) {
        runSearch(false);
        return;
    }
    // An emptied field shows nothing of the description it held, which Return reads again.
    if (session_->trimmed().empty()) {
        clearDescription();
        runSearch(false);
        return;
    }
    if (!session_->edited()) return;
    searchHint_ = pressReturn;
    // The text over an empty table follows the field, which now holds a description to be read.
    renderView();
}

// Follows a mode change made elsewhere. A description already in the field waits for Return here,
// whereas modeActivated(), the user's own choice in this window, reads it at once.
void MainWindowController::modeSwitched() {
    applyModeSetting();
    clearDescription();
    updatePlaceholder();
    // A description is read only on Return; the names follow the text at once.
    if (!aiMode()) {
        runSearch(false);
    } else {
        if (!session_->trimmed().empty()) searchHint_ = pressReturn;
        renderView();
    }
    Q_EMIT commandStatesChanged();
}

void MainWindowController::modeActivated(int segment) {
    // A click on the switch leaves the keys with the field, where the next words go.
    searchField()->setFocus(Qt::OtherFocusReason);
    services_.mode.choose(segment == 1, modeListener_);
    // The session must have the new mode before the lines below: updatePlaceholder() and the
    // choice between describing and searching both ask aiMode().
    session_->setAI(services_.mode.ai());
    modeControl()->overlay()->setVisible(segment == 1);
    if (segment == 1) AISearch::warmUp();
    clearDescription();
    updatePlaceholder();
    if (aiMode() && !session_->trimmed().empty()) runDescribe();
    else runSearch(false);
    Q_EMIT commandStatesChanged();
}

// The session is told by the signal alone: setting section -1 emits sortIndicatorChanged, and its
// handler then finds no sort. Already in rank order, there is nothing to do and no search runs.
void MainWindowController::sortByBestMatch() {
    QHeaderView* header = table()->horizontalHeader();
    if (!header->isSortIndicatorShown()) return;
    header->setSortIndicatorShown(false);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    runSearch(true);
}

// Moves the switch and then calls modeActivated() itself, so the menu command does the same work
// as a click.
void MainWindowController::toggleDescribe() {
    const int segment = modeControl()->selectedSegment() == 1 ? 0 : 1;
    modeControl()->setSelectedSegment(segment);
    modeActivated(segment);
}

// The session's mode is set first, as the chosen segment is read back through aiMode(). The
// setting decides only whether the switch can be seen.
void MainWindowController::applyModeSetting() {
    session_->setAI(services_.mode.ai());
    const bool aiSearch = Settings::d().getBool(SettingsKey::aiSearch);
    modeControl()->setVisible(aiSearch);
    modeControl()->setSelectedSegment(aiMode() ? 1 : 0);
    modeControl()->overlay()->setVisible(modeControl()->selectedSegment() == 1);
}

void MainWindowController::updatePlaceholder() {
    if (aiMode()) {
        searchField()->setPlaceholderText(QStringLiteral(
            "Describe the file, such as \u201Cthe pdf I downloaded this morning\u201D, then press Return"));
    } else {
        searchField()->setPlaceholderText(QStringLiteral("Search every file and folder, or describe the one you want"));
    }
}

// updateStatus() also redraws the empty text and restarts the ageing timer, whose callback comes
// back here; the "checked" words stay current in that way without other events.
void MainWindowController::renderView() {
    updateHint();
    updateStatus();
}

void MainWindowController::updateHint() {
    const bool offers = offeredScope_ && ScopePrefix::canScope(*offeredScope_);
    if (offers) {
        const std::string& folder = *offeredScope_;
        // The button names just the folder's last part: "/home/docs" gives "docs", a name without
        // a slash is used whole, and "/" leaves an empty part, so the slash itself is shown.
        const size_t slash = folder.find_last_of('/');
        std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
        if (last.empty()) last = "/";
        scopeButton()->setText(QStringLiteral("Search only in \u201C") + qs(last) + QStringLiteral("\u201D"));
    }
    scopeButton()->setVisible(offers);

    const bool ai = aiMode();
    const SearchSession::Description& read = session_->description();
    // A description being worked on counts in either mode; progress and a running search count
    // only in AI mode, so ordinary typing does not flash the spinner.
    const bool busy = read.working || (ai && (read.progress || searching()));
    std::string line = searchHint_.value_or("");
    if (ai && read.progress) line = line.empty() ? *read.progress : line + " " + *read.progress;
    // A description read without the model says so, as the tool does.
    const std::optional<std::string> rulesOnly = ai && read.plan && !busy && !AISearch::willRefine(*read.plan)
                                                     ? AIModelChoice::rulesOnlyNote()
                                                     : std::nullopt;
    if (rulesOnly) line = line.empty() ? *rulesOnly : line + " \u00B7 " + *rulesOnly;
    const QString text = qs(line);
    hintLabel()->setText(text);
    // Plain text: the plan's explanation holds the user's own words.
    std::string explained = ai && read.plan ? AISearch::describe(*read.plan, {}, true) : "";
    if (rulesOnly) explained += "\n" + *rulesOnly;
    // The conversion escapes the text, so a typed "<b>" appears as typed and the tooltip does not
    // take it for markup.
    hintLabel()->setToolTip(explained.empty() ? QString() : Qt::convertFromPlainText(qs(explained)));
    // The icon and the spinner share one spot, so at most one may show: the spinner while busy,
    // neither for an empty idle line, and the icon beside an idle hint outside AI mode.
    if (text.isEmpty() || busy) {
        window_->hintIcon()->hide();
        if (busy) hintSpinner()->start();
        else hintSpinner()->stop();
    } else {
        hintSpinner()->stop();
        window_->hintIcon()->setVisible(!ai);
    }
}

// Joins up to two parts with a dot: the number of results, if there is a query, and the state of
// the index. An empty query therefore shows the index alone.
void MainWindowController::updateStatus() {
    const int64_t indexed = model_.read([](const FileIndex& index) { return index.listedCount(); });
    std::vector<std::string> parts;
    if (!session_->query().isEmpty()) {
        parts.push_back(SearchSession::resultCount(results_->results().size()));
    }
    const IndexState state = model_.state();
    // Over an index already built, its rebuild.
    if (state.isScanning())
        parts.push_back((indexed > 0 ? "Rebuilding the index: " : "Building the index: ") + formatCount(state.count) +
                        " items so far");
    else if (state.isReady())
        parts.push_back(
            formatCount(indexed) + " items indexed, " +
            (model_.liveUpdatesLimited() ? "live updates limited (out of file watches)" : "watching for changes") +
            checkedText());
    else parts.push_back("Loading the index\u2026");
    std::string line;
    for (const std::string& part : parts) {
        if (!line.empty()) line += "   \u00B7   ";
        line += part;
    }
    statusLabel()->setText(qs(line));
    updateEmptyState();
    ageStatus();
}

// Cancelling first leaves at most one timer waiting, however often the view is redrawn. If the
// index has never been verified, there is no age to show and none is started.
void MainWindowController::ageStatus() {
    statusAging_.cancel();
    if (!model_.lastVerified()) return;
    // The words change at the next whole unit of the age: a second under a minute, then a minute,
    // then an hour.
    const auto age = std::chrono::duration<double>(services_.now() - model_.lastVerified()->first).count();
    const double unit = age < 60 ? 1 : age < 3600 ? 60 : 3600;
    // The time to the next whole unit. At an age of 75.4 seconds the unit is 60, so the wait is (1
    // + 1) * 60 - 75.4 = 44.6; at 12.3 it is 0.7. If the clock was set back and the age is -2, it
    // is 1 + 2 = 3, so the delay stays above zero.
    const double next = (std::floor(std::max(age, 0.0) / unit) + 1) * unit - age;
    const auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(next));
    QPointer<MainWindowController> self(this);
    statusAging_ = services_.timers.once(services_.notifications.mainQueue(), delay, [self] {
        if (self) self->renderView();
    });
}

// Begins with a comma because updateStatus() appends it to a sentence, and is empty before the
// first check. Corrections are named only if there were some, so three add "and corrected 3
// entries".
std::string MainWindowController::checkedText() const {
    if (!model_.lastVerified()) return {};
    const auto seconds = [](std::chrono::system_clock::time_point at) {
        return std::chrono::duration<double>(at.time_since_epoch()).count();
    };
    const auto& [when, corrected] = *model_.lastVerified();
    std::string text = ", checked " + Calendar::relativeTo(seconds(when), seconds(services_.now()), true);
    if (corrected != 0) text += " and corrected " + formatCount(corrected) + (corrected == 1 ? " entry" : " entries");
    return text;
}

void MainWindowController::updateBanner() { bannerRow()->setVisible(AccessBanner::wanted()); }

// A translation can arrive after the text has changed, so one for another text is ignored. The
// pointer form of any_cast gives null for a payload of another type instead of throwing.
void MainWindowController::translationReady(const std::any& object) {
    const std::string* text = std::any_cast<std::string>(&object);
    if (!text || *text != session_->trimmed()) return;
    if (aiMode()) runDescribe();
    else runSearch(true);
}

// The cases are tried in order: a query that may not be searched shows its reason, an empty one
// shows how to start or how the index stands, and the rest get a verdict. While the index is
// neither ready nor scanning, the text for an empty query is blank.
void MainWindowController::updateEmptyState() {
    const SearchQuery query = session_->query();
    if (const auto searchable = SearchSession::mayBeSearched(query); !searchable) {
        emptyLabel()->setText(qs(searchable.error()));
        emptyLabel()->show();
        return;
    }
    if (query.isEmpty()) {
        const IndexState state = model_.state();
        std::string text;
        if (state.isReady()) {
            text = "Start typing to search " +
                   filesAndFolders(model_.read([](const FileIndex& index) { return index.listedCount(); }));
        } else if (state.isScanning()) {
            text = "Building the index. The first scan takes a minute or two.";
        }
        emptyLabel()->setText(qs(text));
        emptyLabel()->show();
        return;
    }
    const bool ai = aiMode();
    const SearchSession::Description& read = session_->description();
    emptyLabel()->setText(ai && !read.text ? QStringLiteral("Press Return to search by this description")
                                           : QStringLiteral("No matches"));
    // Shown only when the rows are empty and nothing is still running, so "No matches" does not
    // appear before the answer.
    emptyLabel()->setVisible(results_->results().empty() && !searching() && !read.working && !(ai && read.progress));
}

// Redraws on every state change, so the count moves during a scan, but searches only once the
// index is ready. A search already under way is left to finish.
void MainWindowController::stateChanged() {
    renderView();
    if (!model_.state().isReady()) return;
    if (!searching()) runSearch(true);
    // Builds the vocabulary for mistyped words ahead of the next search.
    QThreadPool::globalInstance()->start([reader = model_.reader()] { (void)Vocabulary::current(reader); });
}

// The session is told of every change, and told as well whether the rows matter now: a hidden
// window or an empty query has nothing to refresh.
void MainWindowController::contentChanged() {
    renderView();
    session_->contentChanged(!session_->query().isEmpty() && window_->isVisible());
}

void MainWindowController::indexReplaced() {
    // No row may read the old index, and the best guesses are ids of the old index: kept, they
    // would mark other files and put them first.
    session_->forgetPicks();
    results_->setBestGuesses({});
    clearResults();
    // No selection is kept, as the chosen ids belong to the old index too.
    runSearch(false);
}

void MainWindowController::settingsChanged() {
    // The one mode: AI search switched on brings back the mode chosen before, as in the quick bar.
    applyModeSetting();
    // The steps under way are dropped now: nothing would end their spinner.
    if (!Settings::d().getBool(SettingsKey::aiSearch)) session_->dropDescribeSteps();
    updatePlaceholder();
    runSearch(true);
    Q_EMIT commandStatesChanged();
}

// Forgets the reading and its marks together; marks left behind would point to the picks of a
// description no longer held. The rows are left to the caller, which searches or redraws next.
void MainWindowController::clearDescription() {
    session_->forgetDescription();
    results_->setBestGuesses({});
}

// Takes the steps of a click on the switch, but shows the switch whatever the setting says. The
// mode is set before the text, so the text is already a description when it arrives.
void MainWindowController::describeForTesting(const std::string& text) {
    services_.mode.choose(true, modeListener_);
    session_->setAI(services_.mode.ai());
    modeControl()->show();
    modeControl()->setSelectedSegment(1);
    modeControl()->overlay()->setVisible(true);
    searchField()->setText(QString::fromStdString(text));
    updatePlaceholder();
    runDescribe();
}

// Empties the table and starts reading the field's text; the rows come later through render(). An
// empty field changes nothing. The reading hint is set before describe(), so a report made during
// that call can still replace it.
void MainWindowController::runDescribe() {
    if (session_->trimmed().empty()) return;
    results_->setBestGuesses({});
    searchHint_ = readingText;
    results_->setResults({}, 0);
    // Nothing can read it: back to the description not read.
    if (!session_->describe()) searchHint_ = pressReturn;
    renderView();
}

}  // namespace zarvo
