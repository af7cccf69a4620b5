#include "ui/mainwindow/MainWindowController.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QThreadPool>
#include <QVBoxLayout>
#include <mutex>
#include <utility>

#include "index/AppModel.h"
#include "languages/Translator.h"
#include "models/Refinement.h"
#include "platform/Calendar.h"
#include "plansearch/ContentMatches.h"
#include "plansearch/PlanLabels.h"
#include "platform/FormatCount.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/TextPieces.h"
#include "search/ScopePrefix.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"
#include "search/Vocabulary.h"
#include "ui/mainwindow/AccessBanner.h"
#include "ui/common/Brand.h"
#include "ui/mainwindow/PreviewWindow.h"
#include "ui/common/IconCache.h"
#include "ui/common/OpenFailure.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/mainwindow/NameDelegate.h"
#include "ui/mainwindow/ResultsModel.h"
#include "ui/mainwindow/ResultsTableView.h"
#include "ui/common/Sizes.h"
#include "ui/common/Spinner.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextColours.h"
#include "ui/common/Thumbnails.h"
#include "ui/mainwindow/FittedColumns.h"
#include "ui/common/WindowPlacement.h"

namespace zarvo {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string fieldText(const QLineEdit* field) { return field->text().toStdString(); }

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    line->setPalette(palette);
    return line;
}

QIcon symbolIcon(const QString& name, qreal points, const QWidget* on) {
    const QColor colour = on->palette().color(QPalette::ButtonText);
    return QIcon(
        QPixmap::fromImage(Symbols::tinted(name, Sizes::symbolPixels(points), on->devicePixelRatioF(), colour)));
}

}  // namespace

MainWindowController::Services MainWindowController::sharedServices() {
    return {AppModel::shared(), NotificationCenter::shared(), TimerQueue::shared(), IconCache::shared(),
            Thumbnails::shared()};
}

MainWindowController::MainWindowController(Services services)
    : services_(services),
      model_(services.model),
      deferred_(services.timers),
      flow_(SearchFlow::make(
          {services.model, services.notifications.mainQueue(), services.timers, services.limits, services.startStep},
          {}, [this](const SearchFlow::State& state) { render(state); })) {
    window_ = new QMainWindow();
    window_->setWindowTitle(QStringLiteral("Zarvo"));
    window_->setMinimumSize(minimumWidth, minimumHeight);
    window_->resize(defaultWidth, defaultHeight);
    build();
    restoreFrame();
    observe();
    // The restored text is searched by the next trigger, normally the index reporting ready.
    searchField_->setText(qs(Settings::d().stringValue(SettingsKey::lastQuery).value_or("")));
    updateBanner();
    updateStatus();
    // Access given elsewhere is noticed on coming back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) updateBanner();
    });
}

MainWindowController::~MainWindowController() {
    flow_.reset();
    for (const auto token : observers_) services_.notifications.removeObserver(token);
    refreshTimer_.cancel();
    rerunTimer_.cancel();
    delete window_;
}

void MainWindowController::build() {
    auto* content = new QWidget(window_);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Top bar: the field and the mode switch.
    topBar_ = new QWidget(content);
    auto* top = new QHBoxLayout(topBar_);
    top->setContentsMargins(12, 12, 12, 12);
    top->setSpacing(8);
    searchField_ = new QLineEdit(topBar_);
    searchField_->setFont(Sizes::systemFont(15));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumHeight(32);
    top->addWidget(searchField_, 1);
    modeControl_ = new ModeControl(topBar_);
    top->addWidget(modeControl_);
    topBar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    stack->addWidget(topBar_);

    // Banner row: the request for access, hidden while access is granted.
    bannerRow_ = new QWidget(content);
    auto* bannerPlace = new QVBoxLayout(bannerRow_);
    bannerPlace->setContentsMargins(12, 0, 12, 12);
    banner_ = new AccessBanner(bannerRow_);
    bannerPlace->addWidget(banner_);
    connect(banner_->rescan(), &QPushButton::clicked, this, [this] { model_.rebuild(); });
    bannerRow_->hide();
    stack->addWidget(bannerRow_);

    // Hint row: icon or spinner, the hint, the scope offer.
    hintRow_ = new QWidget(content);
    auto* hint = new QHBoxLayout(hintRow_);
    hint->setContentsMargins(21, 0, 12, 10);
    hint->setSpacing(0);
    auto* iconPlace = new QWidget(hintRow_);
    iconPlace->setFixedSize(14, 14);
    hintIcon_ = new ColourImageView(iconPlace);
    hintIcon_->setGeometry(0, 0, 14, 14);
    hintIcon_->setImage(Symbols::tinted(QStringLiteral("sparkle.magnifyingglass"), 14, window_->devicePixelRatioF(),
                                        window_->palette().color(QPalette::PlaceholderText)));
    hintSpinner_ = new Spinner(iconPlace);
    hintSpinner_->setGeometry(0, 0, 14, 14);
    hint->addWidget(iconPlace, 0, Qt::AlignVCenter);
    hint->addSpacing(5);
    hintLabel_ = new QLabel(hintRow_);
    hintLabel_->setTextFormat(Qt::PlainText);
    hintLabel_->setWordWrap(true);
    hintLabel_->setFont(Sizes::systemFont(12));
    setSecondaryText(hintLabel_);
    hint->addWidget(hintLabel_, 1);
    hint->addSpacing(12);
    scopeButton_ = new QPushButton(hintRow_);
    scopeButton_->setFlat(true);
    scopeButton_->setFont(Sizes::systemFont(11));
    scopeButton_->setIcon(symbolIcon(QStringLiteral("folder"), 11, hintRow_));
    scopeButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    scopeButton_->hide();
    connect(scopeButton_, &QPushButton::clicked, this, [this] { applyOfferedScope(); });
    hint->addWidget(scopeButton_, 0, Qt::AlignVCenter);
    hintRow_->hide();
    stack->addWidget(hintRow_);

    // Results area: separator, table, the text over an empty table.
    auto* area = new QWidget(content);
    auto* areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(0);
    areaColumn->addWidget(separator(area));
    auto* cell = new QGridLayout();
    cell->setContentsMargins(0, 0, 0, 0);
    table_ = new ResultsTableView(area);
    results_ = new ResultsModel(model_, services_.icons, services_.thumbnails, this);
    table_->setModel(results_);
    table_->setItemDelegateForColumn(ResultsModel::name, new NameDelegate(table_));
    table_->setDragEnabled(true);
    table_->setDragDropMode(QAbstractItemView::DragOnly);
    table_->setDefaultDropAction(Qt::CopyAction);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setAlternatingRowColors(true);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setIconSize(QSize(ResultsModel::iconSize, ResultsModel::iconSize));
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(22);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(60);
    // Sizes and dates are never cut: their columns fit the widest in the table's font, and the
    // names and folders take the changes of the window's width.
    const QFontMetrics metrics(table_->font());
    const int margins = 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1);
    const auto fitting = [&](int column, int least) {
        return std::max({least, ResultsModel::widestText(column, metrics) + margins, header->sectionSizeHint(column)});
    };
    const std::vector<FittedColumns::Column> columns{
        {120, true}, {120, true}, {fitting(ResultsModel::size, 60), false}, {fitting(ResultsModel::date, 100), false}};
    static constexpr int widths[] = {300, 420, 84, 170};
    for (int column = 0; column < ResultsModel::columns; ++column)
        header->resizeSection(column, std::max(widths[column], columns[size_t(column)].minimum));
    columns_ = new FittedColumns(table_, columns);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { sortClicked(column); });
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const int first = table_->rowAt(0);
        const int last = table_->rowAt(table_->viewport()->height() - 1);
        results_->forgetRowsOutside(first < 0 ? 0 : first, last < 0 ? results_->rowCount() : last);
    });
    cell->addWidget(table_, 0, 0);
    emptyLabel_ = new QLabel(area);
    emptyLabel_->setTextFormat(Qt::PlainText);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setFont(Sizes::systemFont(13));
    emptyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyLabel_->setContentsMargins(20, 0, 20, 20);
    setSecondaryText(emptyLabel_, true);
    cell->addWidget(emptyLabel_, 0, 0, Qt::AlignCenter);
    areaColumn->addLayout(cell, 1);
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    stack->addWidget(area, 1);

    // Status bar.
    statusBar_ = new QWidget(content);
    statusBar_->setFixedHeight(30);
    auto* statusColumn = new QVBoxLayout(statusBar_);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(0);
    statusColumn->addWidget(separator(statusBar_));
    auto* status = new QHBoxLayout();
    status->setContentsMargins(12, 0, 10, 0);
    statusLabel_ = new QLabel(statusBar_);
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setFont(Sizes::systemFont(11));
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setSecondaryText(statusLabel_);
    status->addWidget(statusLabel_, 1);
    status->addSpacing(12);
    auto* changes = new QPushButton(QStringLiteral("Recent Changes"), statusBar_);
    changes->setFlat(true);
    changes->setFont(Sizes::systemFont(11));
    changes->setIcon(symbolIcon(QStringLiteral("clock.arrow.circlepath"), 11, statusBar_));
    connect(changes, &QPushButton::clicked, this, &MainWindowController::showChangesRequested);
    status->addWidget(changes);
    statusColumn->addLayout(status, 1);
    stack->addWidget(statusBar_);

    window_->setCentralWidget(content);
    buildActions();

    connect(searchField_, &QLineEdit::textEdited, this, [this] { textEdited(); });
    searchField_->installEventFilter(this);
    connect(modeControl_, &ModeControl::activated, this, [this](int segment) { modeActivated(segment); });
    applyModeSetting();
    updatePlaceholder();
}

void MainWindowController::buildActions() {
    actions_ = new ResultActions(model_, services_.notifications.mainQueue(), this);
    connect(actions_, &ResultActions::refused, this, [this](const QString& text) { statusLabel_->setText(text); });
    connect(actions_, &ResultActions::failed, this,
            [this](const QString& text, const QString& details) { OpenFailure::alert(window_, text, details); });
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
    contextMenu_ = new QMenu(table_);
    contextMenu_->addAction(openAction_);
    contextMenu_->addAction(revealAction_);
    contextMenu_->addAction(previewAction_);
    contextMenu_->addSeparator();
    contextMenu_->addAction(copyAction_);
    contextMenu_->addAction(copyPathAction_);
    contextMenu_->addSeparator();
    contextMenu_->addAction(trashAction_);

    connect(table_, &ResultsTableView::openRequested, this, [this] { openSelected(); });
    connect(table_, &QAbstractItemView::doubleClicked, this, [this] { openSelected(); });
    connect(table_, &ResultsTableView::searchFocusRequested, this, [this] { focusSearch(); });
    connect(table_, &ResultsTableView::previewToggled, this, [this] { togglePreview(); });
    connect(table_, &ResultsTableView::typed, this, [this](const QString& text) { typeIntoSearch(text); });
    connect(table_, &ResultsTableView::menuRequested, this, [this](const QPoint& at) {
        updateActions();
        contextMenu_->popup(table_->viewport()->mapToGlobal(at));
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        updateActions();
        refreshPreview();
    });
    connect(results_, &QAbstractItemModel::modelReset, this, [this] { updateActions(); });
    updateActions();
}

void MainWindowController::updateActions() {
    const bool any = table_->selectionModel()->hasSelection();
    for (QAction* action : {openAction_, revealAction_, previewAction_, copyAction_, copyPathAction_, trashAction_})
        action->setEnabled(any);
}

Selection MainWindowController::selection() const {
    Selection chosen;
    chosen.indexSerial = results_->indexSerial();
    QModelIndexList rows = table_->selectionModel()->selectedRows();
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

void MainWindowController::focusSearch() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    searchField_->setFocus(Qt::OtherFocusReason);
}

void MainWindowController::togglePreview() {
    if (preview_ && preview_->isVisible()) {
        preview_->hide();
        return;
    }
    if (!preview_) preview_ = new PreviewWindow(window_, table_);
    preview_->showPaths(actions_->paths(selection()).value_or(std::vector<std::string>{}));
    WindowPlacement::beside(preview_, QSize(PreviewWindow::defaultWidth, PreviewWindow::defaultHeight), window_);
    preview_->show();
}

void MainWindowController::refreshPreview() {
    if (preview_ && preview_->isVisible())
        preview_->showPaths(actions_->paths(selection()).value_or(std::vector<std::string>{}));
}

void MainWindowController::setBestGuesses(std::set<int32_t> ids) {
    results_->setBestGuesses(aiMode() ? std::move(ids) : std::set<int32_t>{});
}

void MainWindowController::typeIntoSearch(const QString& text) {
    searchField_->setFocus(Qt::OtherFocusReason);
    searchField_->end(false);
    // insert() counts as the user's edit: it reports textEdited, which searches.
    searchField_->insert(text);
}

bool MainWindowController::fieldKey(int key) {
    if (key == Qt::Key_Down) {
        if (results_->rowCount() == 0) return false;
        table_->setFocus(Qt::OtherFocusReason);
        if (!table_->selectionModel()->hasSelection()) table_->selectOnly(0);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A description is read once; Return on the description read opens, as in Standard mode.
        if (aiMode() && (!aiText_ || *aiText_ != trimmedField())) {
            runDescribe();
            return true;
        }
        if (!table_->selectionModel()->hasSelection() && results_->rowCount() > 0) table_->selectOnly(0);
        openSelected();
        return true;
    }
    return false;
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && fieldKey(key->key())) return true;
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowController::restoreFrame() {
    Settings& settings = Settings::d();
    const auto frame = settings.stringValue(SettingsKey::mainWindowFrame);
    if (!frame || !WindowPlacement::restore(window_, QByteArray::fromBase64(QByteArray::fromStdString(*frame))))
        WindowPlacement::centre(window_, QSize(defaultWidth, defaultHeight));
    if (const auto columns = settings.stringValue(SettingsKey::resultsColumns))
        columns_->restore(QByteArray::fromBase64(QByteArray::fromStdString(*columns)));
}

void MainWindowController::saveState() {
    deferred_.setString(SettingsKey::mainWindowFrame, window_->saveGeometry().toBase64().toStdString());
    deferred_.setString(SettingsKey::resultsColumns, table_->horizontalHeader()->saveState().toBase64().toStdString());
    deferred_.setString(SettingsKey::lastQuery, fieldText(searchField_));
    deferred_.flush();
}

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

bool MainWindowController::aiMode() const {
    return Settings::d().getBool(SettingsKey::aiSearch) && modeControl_->selectedSegment() == 1;
}

const std::vector<int32_t>& MainWindowController::results() const { return results_->results(); }

std::set<int32_t> MainWindowController::selectedIds() const {
    std::set<int32_t> ids;
    const auto& rows = results_->results();
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        if (index.row() >= 0 && static_cast<size_t>(index.row()) < rows.size()) ids.insert(rows[size_t(index.row())]);
    }
    return ids;
}

std::optional<SortDescriptor> MainWindowController::sortDescriptor() const {
    const QHeaderView* header = table_->horizontalHeader();
    if (!header->isSortIndicatorShown()) return std::nullopt;
    const int column = header->sortIndicatorSection();
    if (column < 0 || column >= ResultsModel::columns) return std::nullopt;
    return SortDescriptor{ResultsModel::columnId(column), header->sortIndicatorOrder() == Qt::AscendingOrder};
}

void MainWindowController::sortClicked(int column) {
    // The header has turned its indicator before telling of the click: the same column the other
    // way, another column its own first way. Only out of rank order does the click start afresh.
    QHeaderView* header = table_->horizontalHeader();
    if (!header->isSortIndicatorShown()) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, ResultsModel::ascendingFirst(column) ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    runSearch(true);
}

void MainWindowController::runSearch(bool keepSelection) { search(keepSelection, false); }

void MainWindowController::search(bool keepSelection, bool refresh) {
    heldNames_.reset();
    heldNamesTimer_.cancel();
    const std::string text = fieldText(searchField_);
    // Written later, off the main thread: this runs on every keystroke.
    deferred_.setString(SettingsKey::lastQuery, text);
    SearchQuery query(text, !Settings::d().getBool(SettingsKey::indexSystem));

    if (query.isEmpty()) {
        flow_->cancel();
        searching_ = false;
        searchHint_.reset();
        clearResults();
        updateStatus();
        updateHint();
        return;
    }
    holdMentions_ = refresh && mentionsShownFor_ == text;
    searchedText_ = text;
    keep_ = keepSelection ? selectedIds() : std::set<int32_t>{};
    SearchFlow::Request request(text, std::move(query));
    request.sort = sortDescriptor();
    if (aiMode()) {
        // A description is searched only once it has been read into a plan, on Return.
        if (!aiPlan_ || !aiText_ || *aiText_ != trimmedField()) {
            flow_->cancel();
            if (!aiWorking_) searchHint_ = pressReturn;
            searching_ = false;
            clearResults();
            updateStatus();
            updateHint();
            return;
        }
        request.plan = aiPlan_;
        request.picks = aiPicks_;
    }
    searchedPlan_ = request.plan;
    searching_ = true;
    if (request.plan) updateHint();
    flow_->search(std::move(request));
}

void MainWindowController::render(const SearchFlow::State& state) {
    if (const auto* found = std::get_if<SearchFlow::Found>(&state)) {
        if (holdMentions_ && !searchedPlan_) {
            holdMentions_ = false;
            heldNames_ = *found;
            searching_ = false;
            QPointer<MainWindowController> self(this);
            heldNamesTimer_ = services_.timers.once(services_.notifications.mainQueue(),
                                                    ContentMatches::delay + contentHoldLimit, [self] {
                                                        if (!self || !self->heldNames_) return;
                                                        const SearchFlow::Found names = std::move(*self->heldNames_);
                                                        self->heldNames_.reset();
                                                        self->showFound(names);
                                                    });
            updateStatus();
            return;
        }
        showFound(*found);
    } else if (const auto* content = std::get_if<SearchFlow::ContentFound>(&state)) {
        uint64_t serial = results_->indexSerial();
        if (heldNames_) {
            searchHint_ = heldNames_->hint;
            serial = heldNames_->indexSerial;
            heldNames_.reset();
            heldNamesTimer_.cancel();
        }
        searchHint_ = ContentMatches::hint(content->found, content->words, searchHint_);
        if (!content->found.extra.empty()) mentionsShownFor_ = searchedText_;
        apply(content->found.results, selectedIds(), serial);
        updateHint();
    } else {
        renderDescribeStep(state);
    }
}

void MainWindowController::showFound(const SearchFlow::Found& found) {
    std::optional<std::string> hint = found.hint;
    if (searchedPlan_ && aiPickNote_) hint = hint ? *hint + " \u00B7 " + *aiPickNote_ : *aiPickNote_;
    searchHint_ = std::move(hint);
    mentionsShownFor_.reset();
    results_->setHoldingPlan(searchedPlan_);
    apply(found.ids, keep_, found.indexSerial);
    updateHint();
}

void MainWindowController::refreshSearch() { search(true, true); }

void MainWindowController::clearResults() {
    mentionsShownFor_.reset();
    results_->setResults({}, 0);
}

void MainWindowController::apply(std::vector<int32_t> ids, const std::set<int32_t>& keep, uint64_t indexSerial) {
    searching_ = false;
    if (refreshAfterSearch_) {
        refreshAfterSearch_ = false;
        QPointer<MainWindowController> self(this);
        rerunTimer_ = services_.timers.once(services_.notifications.mainQueue(), refreshDelay, [self] {
            if (self && !self->searching_) self->refreshSearch();
        });
    }
    results_->setResults(std::move(ids), indexSerial);
    if (!keep.empty()) {
        QItemSelection selection;
        QModelIndex first;
        const auto& rows = results_->results();
        for (size_t row = 0; row < rows.size(); ++row) {
            if (keep.count(rows[row])) {
                const QModelIndex cell = results_->index(int(row), 0);
                if (!first.isValid()) first = cell;
                selection.select(cell, cell);
            }
        }
        table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The keys move on from the kept rows.
        if (first.isValid()) table_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    } else if (!results_->results().empty()) {
        table_->scrollToTop();
    }
    refreshPreview();
    updateStatus();
}

void MainWindowController::show(const std::string& query, const std::optional<std::string>& scope) {
    // A folder the query language cannot quote gives no scope: the query alone.
    const std::optional<std::string> prefix = scope ? ScopePrefix::forFolder(*scope) : std::nullopt;
    searchField_->setText(qs(prefix.value_or("") + query));
    searchField_->setFocus();
    searchField_->end(false);
    if (aiMode()) runDescribe();
    else runSearch(false);
}

void MainWindowController::setOfferedScope(std::optional<std::string> folder) {
    offeredScope_ = std::move(folder);
    updateHint();
}

void MainWindowController::applyOfferedScope() {
    if (!offeredScope_) return;
    const std::optional<std::string> prefix = ScopePrefix::forFolder(*offeredScope_);
    offeredScope_.reset();
    if (prefix) searchField_->setText(qs(*prefix + ScopePrefix::withoutScopes(fieldText(searchField_))));
    searchField_->setFocus();
    searchField_->end(false);
    runSearch(false);
}

void MainWindowController::textEdited() {
    if (!aiMode()) {
        runSearch(false);
        return;
    }
    if (aiText_ && *aiText_ == trimmedField()) return;
    aiRefining_.reset();
    if (searchField_->text().isEmpty()) searchHint_.reset();
    else searchHint_ = pressReturn;
    updateHint();
    // The text over an empty table follows the field, which now holds a description to be read.
    updateStatus();
}

void MainWindowController::modeActivated(int segment) {
    deferred_.setBool(SettingsKey::describeMode, segment == 1);
    modeControl_->overlay()->setVisible(segment == 1);
    if (segment == 1) AISearch::warmUp();
    clearDescription();
    updatePlaceholder();
    if (aiMode() && !trimmedField().empty()) runDescribe();
    else runSearch(false);
    Q_EMIT commandStatesChanged();
}

void MainWindowController::sortByBestMatch() {
    QHeaderView* header = table_->horizontalHeader();
    if (!header->isSortIndicatorShown()) return;
    header->setSortIndicatorShown(false);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    runSearch(true);
}

void MainWindowController::toggleDescribe() {
    const int segment = modeControl_->selectedSegment() == 1 ? 0 : 1;
    modeControl_->setSelectedSegment(segment);
    searchField_->setFocus();
    modeActivated(segment);
}

void MainWindowController::applyModeSetting() {
    const bool aiSearch = Settings::d().getBool(SettingsKey::aiSearch);
    modeControl_->setVisible(aiSearch);
    modeControl_->setSelectedSegment(aiSearch && Settings::d().getBool(SettingsKey::describeMode) ? 1 : 0);
    modeControl_->overlay()->setVisible(modeControl_->selectedSegment() == 1);
}

void MainWindowController::updatePlaceholder() {
    if (aiMode()) {
        searchField_->setPlaceholderText(QStringLiteral(
            "Describe the file, such as \u201Cthe pdf I downloaded this morning\u201D, then press Return"));
    } else {
        searchField_->setPlaceholderText(QStringLiteral("Search every file and folder, or describe the one you want"));
    }
}

void MainWindowController::updateHint() {
    const bool offers = offeredScope_ && ScopePrefix::canScope(*offeredScope_);
    if (offers) {
        const std::string& folder = *offeredScope_;
        const size_t slash = folder.find_last_of('/');
        std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
        if (last.empty()) last = "/";
        scopeButton_->setText(QStringLiteral("Search only in \u201C") + qs(last) + QStringLiteral("\u201D"));
    }
    scopeButton_->setVisible(offers);

    const bool ai = aiMode();
    const bool busy = aiWorking_ || (ai && (aiRefining_ || searching_));
    std::string line = searchHint_.value_or("");
    if (ai && aiRefining_) line = line.empty() ? *aiRefining_ : line + " " + *aiRefining_;
    const QString text = qs(line);
    hintLabel_->setText(text);
    // Plain text: the plan's explanation holds the user's own words.
    hintLabel_->setToolTip(ai && aiPlan_ ? Qt::convertFromPlainText(qs(AISearch::describe(*aiPlan_, {}, true)))
                                         : QString());
    if (text.isEmpty() || busy) {
        hintIcon_->hide();
        if (busy) hintSpinner_->start();
        else hintSpinner_->stop();
    } else {
        hintSpinner_->stop();
        hintIcon_->setVisible(!ai);
    }
    hintRow_->setVisible(!text.isEmpty() || offers);
}

void MainWindowController::updateStatus() {
    int64_t entries = 0, deleted = 0;
    model_.read([&](const FileIndex& index) {
        entries = static_cast<int64_t>(index.count());
        deleted = index.deletedCount;
    });
    const int64_t indexed = std::max<int64_t>(0, entries - deleted - 1);
    std::vector<std::string> parts;
    if (!SearchQuery(fieldText(searchField_), false).isEmpty()) {
        const size_t count = results_->results().size();
        parts.push_back(count == 1 ? "1 result" : formatCount(static_cast<int64_t>(count)) + " results");
    }
    const IndexState state = model_.state();
    // Over an index already built, its rebuild.
    if (state.isScanning())
        parts.push_back((indexed > 0 ? "Rebuilding the index: " : "Building the index: ") + formatCount(state.count) +
                        " items so far");
    else if (state.isReady())
        parts.push_back(formatCount(indexed) + " items indexed, watching for changes" + checkedText());
    else parts.push_back("Loading the index\u2026");
    std::string line;
    for (const std::string& part : parts) {
        if (!line.empty()) line += "   \u00B7   ";
        line += part;
    }
    statusLabel_->setText(qs(line));
    updateEmptyState();
}

std::string MainWindowController::checkedText() const {
    if (!model_.lastVerified) return {};
    const auto seconds = [](std::chrono::system_clock::time_point at) {
        return std::chrono::duration<double>(at.time_since_epoch()).count();
    };
    const auto& [when, corrected] = *model_.lastVerified;
    std::string text = ", checked " + Calendar::relativeTo(seconds(when), seconds(services_.now()));
    if (corrected != 0) text += " and corrected " + formatCount(corrected) + (corrected == 1 ? " entry" : " entries");
    return text;
}

void MainWindowController::updateBanner() { bannerRow_->setVisible(AccessBanner::wanted()); }

std::string MainWindowController::trimmedField() const {
    // Spaces and tabs only: a line break is part of the text.
    return std::string(stripped(fieldText(searchField_)));
}

void MainWindowController::translationReady(const std::any& object) {
    const std::string* text = std::any_cast<std::string>(&object);
    if (!text || *text != trimmedField()) return;
    if (aiMode()) runDescribe();
    else runSearch(true);
}

void MainWindowController::updateEmptyState() {
    if (SearchQuery(fieldText(searchField_), false).isEmpty()) {
        const IndexState state = model_.state();
        std::string text;
        if (state.isReady()) {
            int64_t entries = 0, deleted = 0;
            model_.read([&](const FileIndex& index) {
                entries = static_cast<int64_t>(index.count());
                deleted = index.deletedCount;
            });
            text = "Start typing to search " + formatCount(std::max<int64_t>(0, entries - deleted - 1)) +
                   " files and folders";
        } else if (state.isScanning()) {
            text = "Building the index. The first scan takes a minute or two.";
        }
        emptyLabel_->setText(qs(text));
        emptyLabel_->show();
        return;
    }
    const bool ai = aiMode();
    emptyLabel_->setText(ai && !aiText_ ? QStringLiteral("Press Return to search by this description")
                                        : QStringLiteral("No matches"));
    emptyLabel_->setVisible(results_->results().empty() && !searching_ && !aiWorking_ && !(ai && aiRefining_));
}

void MainWindowController::stateChanged() {
    updateStatus();
    if (!model_.state().isReady()) return;
    if (!searching_) runSearch(true);
    // Builds the vocabulary for mistyped words ahead of the next search.
    AppModel& model = model_;
    QThreadPool::globalInstance()->start([&model] { (void)Vocabulary::current(model.guarded(), model.indexSerial); });
}

void MainWindowController::contentChanged() {
    updateStatus();
    if (SearchQuery(fieldText(searchField_), false).isEmpty() || !window_->isVisible()) return;
    if (searching_) {
        refreshAfterSearch_ = true;
        return;
    }
    if (refreshPending_) return;
    refreshPending_ = true;
    QPointer<MainWindowController> self(this);
    refreshTimer_ = services_.timers.once(services_.notifications.mainQueue(), refreshDelay, [self] {
        if (!self) return;
        self->refreshPending_ = false;
        if (self->searching_) self->refreshAfterSearch_ = true;
        else self->refreshSearch();
    });
}

void MainWindowController::indexReplaced() {
    // No row may read the old index, and the best guesses are ids of the old index: kept, they
    // would mark other files and put them first.
    aiPicks_.clear();
    aiPickNote_.reset();
    results_->setBestGuesses({});
    clearResults();
    runSearch(false);
}

void MainWindowController::settingsChanged() {
    const bool aiSearch = Settings::d().getBool(SettingsKey::aiSearch);
    modeControl_->setVisible(aiSearch);
    if (!aiSearch) {
        modeControl_->setSelectedSegment(0);
        // The steps under way are dropped now: nothing would end their spinner.
        flow_->forget();
        aiWorking_ = false;
        aiRefining_.reset();
    }
    modeControl_->overlay()->setVisible(modeControl_->selectedSegment() == 1);
    updatePlaceholder();
    runSearch(true);
    Q_EMIT commandStatesChanged();
}

}  // namespace zarvo
