/*
 * Runs the quick bar: a panel with a search field, a result list, a footer and buttons for scope
 * and AI. Text, scope and mode are set on the search session first, and runSearch then starts it.
 * The session's reports come back through render, which hands rows to apply; apply fills the list,
 * keeps or resets the choice, writes the footer and has resize fit the panel. Keys reach fieldKey
 * through the event filter, and actions take their file from chosen, which checks it against the
 * index again.
 */
#include "ui/quickbar/QuickBarController.h"

#include <QAction>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QApplication>
#include <algorithm>

#include "app/AppModel.h"
#include "languages/Translator.h"
#include "platform/FormatCount.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/Text.h"
#include "search/ScopePrefix.h"
#include "models/Refinement.h"
#include "ui/common/Brand.h"
#include "ui/quickbar/HotKey.h"
#include "ui/common/IconCache.h"
#include "ui/common/OpenFailure.h"
#include "ui/common/PillButton.h"
#include "ui/quickbar/QuickPanel.h"
#include "ui/common/Sizes.h"
#include "ui/common/Spinner.h"
#include "ui/common/Thumbnails.h"
#include "ui/common/WindowPlacement.h"
#include "ui/common/X11Window.h"

namespace zarvo {

namespace {

// setFooter tries these from the longest to the shortest, so each has to stay shorter than the one
// above it.
constexpr char hints[] =
    "   \u00B7   Return opens   \u00B7   Ctrl-Return shows in the file manager   \u00B7   Tab shows all in the window";
constexpr char shortHints[] = "   \u00B7   Return opens   \u00B7   Tab shows all in the window";
constexpr char tabHint[] = "   \u00B7   Tab shows all in the window";
constexpr char noMatches[] = "No matches. Tab opens the full window.";
constexpr char noneFit[] = "None of the top files fit every part of that";
constexpr int listInset = 6;
constexpr int visibleRows = 8;
// How long keys typed after the shortcut wait for the bar to become active.
constexpr int holdLimitMs = 500;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Expects no final "/" except in the root itself, whose empty last part is named "/". "/a/b" gives
// "b".
std::string lastComponent(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    return last.empty() ? "/" : last;
}

// Whether `path` is `folder` itself or lies below it, by whole components.
bool isAtOrBelow(const std::string& path, const std::string& folder, std::string& rest) {
    if (path == folder) {
        rest.clear();
        return true;
    }
    // With `folder` "/a/b", "/a/b/c" leaves the rest "/c", while "/a/bc" fails because the
    // character after the folder is no "/". The root already ends in its "/", so the rest is then
    // the whole path.
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    if (folder.back() != '/' && path[folder.size()] != '/') return false;
    rest = path.substr(folder.back() == '/' ? folder.size() - 1 : folder.size());
    return true;
}

std::vector<int32_t> firstRows(const std::vector<int32_t>& list) {
    return {list.begin(), list.begin() + std::ptrdiff_t(std::min(list.size(), QuickBarController::maxRows))};
}

}  // namespace

QuickBarController::Services QuickBarController::sharedServices() {
    return {AppModel::shared(), NotificationCenter::shared(), TimerQueue::shared(), IconCache::shared(),
            Thumbnails::shared()};
}

// The session comes before build, whose widgets set the AI mode on it. Its callback holds a plain
// `this` and relies on the destructor ending the session first; the callbacks of the mode and the
// notifications hold a QPointer and do nothing once the controller is gone.
QuickBarController::QuickBarController(Services services)
    : services_(services),
      model_(services.model) {
    QPointer<QuickBarController> self(this);
    session_ = SearchSession::make(
        {services.model, services.notifications.mainQueue(), services.timers, services.limits, services.startStep},
        {aiPause}, SearchSession::Reading::asTyped, [this](const SearchSession::Report& report) { render(report); });
    build();
    observe();
    modeListener_ = services_.mode.listen([self] {
        if (self) self->modeSwitched();
    });
}

QuickBarController::~QuickBarController() {
    session_.reset();
    services_.mode.stopListening(modeListener_);
    services_.mode.flush();
    for (const auto token : observers_) services_.notifications.removeObserver(token);
    // The list's viewport outlives the list's own destructor, and events sent to it then must not
    // reach the filter, which asks the half-destroyed list for its viewport.
    list_->viewport()->removeEventFilter(this);
    delete panel_;
}

void QuickBarController::build() {
    panel_ = new QuickPanel();
    panel_->resize(width, fieldRowHeight);
    panel_->onCancel = [this] { escape(); };
    panel_->onToggleAI = [this] { toggleAI(); };
    panel_->onActivate = [this] { typeHeldKeys(); };
    panel_->onDeactivate = [this] { hide(); };
    actions_ = new ResultActions(model_.reader(), services_.notifications.mainQueue(), this, services_.launchers);
    // The bar has closed by then: the alert stands on its own.
    connect(actions_, &ResultActions::failed, this,
            [](const QString& text, const QString& details) { OpenFailure::alert(nullptr, text, details); });
    // Bounds the wait for activation: when it runs out, the kept keys are typed into the field
    // even if the bar is not active, and the keyboard is let go.
    holdLimit_ = new QTimer(this);
    holdLimit_->setSingleShot(true);
    holdLimit_->setInterval(holdLimitMs);
    connect(holdLimit_, &QTimer::timeout, this, [this] { typeHeldKeys(); });

    glyph_ = new ColourImageView(panel_);
    spinner_ = new Spinner(panel_);
    field_ = new QLineEdit(panel_);
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    field_->setFont(Sizes::systemFont(24));
    field_->installEventFilter(this);
    // Every change of the text, the bar's own or the user's, is what the next search asks; the
    // user's is told before the change itself.
    const auto ask = [this](const QString& text) { session_->setText(text.toStdString()); };
    connect(field_, &QLineEdit::textChanged, this, ask);
    // Clearing the text from code emits textChanged alone, which changes the question without
    // starting a search, so escape runs its own. An edit by the user has to ask first, or the
    // search would run with the text from before the keystroke.
    connect(field_, &QLineEdit::textEdited, this, [this, ask](const QString& text) {
        ask(text);
        runSearch();
    });

    scopeButton_ = new PillButton(panel_);
    scopeButton_->setToolTip(
        QStringLiteral("Search only the folder open in the file manager, and the folders inside it"));
    scopeButton_->hide();
    connect(scopeButton_, &QPushButton::clicked, this, [this] { toggleScope(); });
    aiButton_ = new PillButton(panel_);
    aiButton_->setText(QStringLiteral("AI"));
    aiButton_->setBrand(true);
    aiButton_->setToolTip(QStringLiteral(
        "AI search: as you pause, a language model on this computer adds other words for yours (Ctrl-D)"));
    connect(aiButton_, &QPushButton::clicked, this, [this] { toggleAI(); });

    divider_ = new QWidget(panel_);
    divider_->setAutoFillBackground(true);
    QPalette line = divider_->palette();
    line.setColor(QPalette::Window, line.color(QPalette::Mid));
    divider_->setPalette(line);

    rows_ = new QuickRowsModel(services_.icons, services_.thumbnails, this);
    list_ = new QListView(panel_);
    list_->setModel(rows_);
    list_->setItemDelegate(new QuickRowDelegate(*rows_, list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::NoFocus);  // the field keeps the keyboard
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Item views get their mouse events on the viewport, so the filter sits there and not on the
    // list.
    list_->viewport()->installEventFilter(this);
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // While clickedRow_ is set, chosenRow prefers it to the selection; it goes back to -1 so
        // that the keyboard acts on the selected row again.
        clickedRow_ = index.row();
        openChosen();
        clickedRow_ = -1;
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        if (index.isValid()) rowMenu(index.row())->exec(list_->viewport()->mapToGlobal(at));
    });

    footer_ = new QLabel(panel_);
    // The footer can hold words of the query, which must not be read as markup.
    footer_->setTextFormat(Qt::PlainText);
    footer_->setFont(Sizes::systemFont(11));
    QPalette tertiary = footer_->palette();
    QColor muted = tertiary.color(QPalette::WindowText);
    muted.setAlphaF(0.45f);
    tertiary.setColor(QPalette::WindowText, muted);
    footer_->setPalette(tertiary);

    updateScopeButton();
    updateAIButton();
    resize();
}

void QuickBarController::observe() {
    NotificationCenter& center = services_.notifications;
    QPointer<QuickBarController> self(this);
    observers_.push_back(center.addObserver(NotificationName::indexContentChanged, [self](const std::any&) {
        if (self) self->session_->contentChanged(self->visible());
    }));
    observers_.push_back(center.addObserver(NotificationName::indexReplaced, [self](const std::any&) {
        if (self) self->indexReplaced();
    }));
    observers_.push_back(center.addObserver(NotificationName::translationReady, [self](const std::any& text) {
        if (self) self->translationReady(text);
    }));
    observers_.push_back(center.addObserver(NotificationName::settingsChanged, [self](const std::any&) {
        if (self) self->updateAIButton();
    }));
}

// Without rows the list part is the field row alone; up to visibleRows each row adds its height to
// a base of 72, and beyond that the height stays at 456 and the list scrolls.
int QuickBarController::heightFor(size_t rows, bool footer) {
    const int list = rows == 0                     ? fieldRowHeight
                     : rows <= size_t(visibleRows) ? QuickRowsModel::rowHeight * int(rows) + 72
                                                   : 456;
    return (footer ? footerHeight : 0) + list;
}

// The cloud folder lies below the home folder, so it is tried first; otherwise it would read as a
// path under "~". With the home "/home/u", "/home/u/Docs" gives "~/Docs" and "/home/use" stays as
// it is. A home of "/" is not shortened, since every absolute path lies below it.
std::string QuickBarController::displayFolder(const std::string& folder) {
    std::string home = Paths::homeDir();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    const std::string cloud = home + "/Library/Mobile Documents/com~apple~CloudDocs";
    std::string rest;
    if (isAtOrBelow(folder, cloud, rest)) return "iCloud Drive" + rest;
    if (home != "/" && isAtOrBelow(folder, home, rest)) return "~" + rest;
    return folder;
}

bool QuickBarController::visible() const { return panel_->isVisible(); }

// Leaves the text and the rows in place: show selects the old text and searches it again. Opening,
// revealing and handing off call this before they act, and losing the activation calls it too.
void QuickBarController::hide() {
    // Keys held for the bar go nowhere once it is gone; a later press holds its own.
    holdLimit_->stop();
    (void)HotKey::releaseTypedKeys();
    panel_->hide();
    session_->stopRefreshing();
}

// `scope` is only offered: each showing starts with the scope off, and toggleScope turns it on.
void QuickBarController::show(const std::optional<std::string>& scope) {
    scope_ = scope;
    scopeOn_ = false;
    session_->setScope(std::nullopt);
    updateScopeButton();
    updateAIButton();
    if (const QScreen* screen = WindowPlacement::screenFor()) {
        const QRect area = screen->availableGeometry();
        // A fifth of the way down, or higher where the bar at its tallest would run under a panel.
        const int tallest = heightFor(maxRows, true);
        // QRect::bottom() is the last row inside the area, hence the + 1. In an area 600 high from
        // 0, with a tallest bar of 500, this gives min(132, 600 - 500) = 100.
        top_ = std::max(area.top(), std::min(area.top() + int(0.22 * area.height()), area.bottom() + 1 - tallest));
        panel_->setGeometry(area.left() + area.width() / 2 - width / 2, top_, width, fieldRowHeight);
    }
    resize();
    // The window manager forgets the hint whenever the window is withdrawn.
    X11Window::showOnEveryDesktop(panel_);
    // When show runs inside the shortcut's handler, this has to be called before the handler
    // returns, because the flag is read right after it. typeHeldKeys fetches the kept keys, on
    // activation or when the timer runs out.
    HotKey::keepTypedKeys();
    holdLimit_->start();
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    // With the time of the shortcut's press the window manager lets the bar take the keyboard
    // from the program in front, so that typing right after the shortcut reaches the field.
    if (const uint32_t pressed = HotKey::lastPressTime()) X11Window::activate(panel_, pressed);
    field_->setFocus();
    // Selected, so that the first key typed replaces the text of the last showing.
    field_->selectAll();
    if (!session_->asked().text.empty()) runSearch();
}

// The keys go through sendEvent and so through eventFilter, as if typed: a kept Return opens the
// chosen row, a kept Tab hands off. The loop has its own list, so a key that hides the bar, and
// with it releases the keyboard again, does not disturb the rest.
void QuickBarController::typeHeldKeys() {
    holdLimit_->stop();
    for (const HotKey::HeldKey& held : HotKey::releaseTypedKeys()) {
        QKeyEvent press(QEvent::KeyPress, held.key, held.modifiers, held.text);
        QApplication::sendEvent(field_, &press);
    }
}

// Visibility and the panel's size are set before layoutContent, which skips hidden parts and reads
// the height. The top edge is held at top_, so the bar grows and shrinks at its lower edge; a top_
// of 0 counts as not yet set and is taken from the panel.
void QuickBarController::resize() {
    const size_t n = rows_->results().size();
    const bool footerEmpty = footer_->text().isEmpty();
    divider_->setVisible(!(footerEmpty && n == 0));
    list_->setVisible(n > 0);
    footer_->setVisible(!footerEmpty);
    if (top_ == 0) top_ = panel_->geometry().top();
    const int height = heightFor(n, !footerEmpty);
    panel_->setFixedSize(width, height);
    panel_->setGeometry(panel_->geometry().left(), top_, width, height);
    layoutContent();
}

void QuickBarController::layoutContent() {
    const int height = panel_->height();
    const int centre = fieldRowHeight / 2;
    glyph_->setGeometry(20, centre - 13, 26, 26);
    // Centred on the glyph it replaces, whose middle is at 20 + 13 = 33: 16 pixels from 25.
    spinner_->setGeometry(20 + 13 - 8, centre - 8, 16, 16);
    int pillsLeft = width - 18;
    for (PillButton* pill : {aiButton_, scopeButton_}) {
        // isHidden and not isVisible: the latter is false for every child while the panel itself
        // is hidden, and the layout also runs before it is shown.
        if (pill->isHidden()) continue;
        const QSize size = pill->sizeHint();
        pillsLeft -= size.width();
        pill->setGeometry(pillsLeft, centre - size.height() / 2, size.width(), size.height());
        pillsLeft -= 8;
    }
    // Takes back the gap after the last pill: one pill 50 wide leaves pillsLeft at width - 18 - 50
    // - 8 + 8 = width - 68.
    if (pillsLeft != width - 18) pillsLeft += 8;
    const int fieldLeft = 20 + 26 + 12;
    const int fieldHeight = field_->sizeHint().height();
    field_->setGeometry(fieldLeft, centre - fieldHeight / 2, std::max(0, pillsLeft - 10 - fieldLeft), fieldHeight);
    divider_->setGeometry(0, fieldRowHeight, width, 1);
    const int footerSpace = footer_->isHidden() ? 0 : footerHeight;
    const int listTop = fieldRowHeight + listInset;
    list_->setGeometry(0, listTop, width, std::max(0, height - footerSpace - listInset - listTop));
    const int footerText = footer_->sizeHint().height();
    footer_->setGeometry(20, height - 9 - footerText, width - 40, footerText);
}

std::string QuickBarController::queryText() const { return session_->searchedText(); }

bool QuickBarController::aiMode() const { return session_->asked().ai; }

// One read covers all the ids, so the entries come from one state of the index. An id out of its
// range gets no entry.
QuickRowEntries QuickBarController::rowInfo(const std::vector<int32_t>& ids, const IndexReader& reader) {
    QuickRowEntries entries;
    reader.read([&](const FileIndex& index) {
        for (const int32_t id : ids) {
            if (id < 0 || size_t(id) >= index.count()) continue;
            const int32_t parent = index.parent[size_t(id)];
            const std::string name(index.name(id));
            // The repaired name is for showing; the raw bytes stay beside it for chosen, which
            // passes them on with the id.
            entries[id] = {repairedUtf8(name), parent >= 0 ? index.path(parent) : "/", index.isFolder(id), name};
        }
    });
    return entries;
}

void QuickBarController::runSearch() { session_->run(session_->showsAsked()); }

// On a start the old rows stay on view until the first answer replaces them. When there is no
// search to run, the list is emptied, and the footer gives the reason if the query may not be
// searched.
void QuickBarController::render(const SearchSession::Report& report) {
    if (const auto* state = std::get_if<SearchFlow::State>(&report)) {
        render(*state);
        return;
    }
    // A search starts afresh: nothing of the last one's model steps or mentioning files stays.
    doneWorking();
    rows_->setPicks({});
    content_.reset();
    searchShown_ = false;
    if (std::holds_alternative<SearchSession::Started>(report)) return;
    apply({}, 0, false);
    if (const auto searchable = SearchSession::mayBeSearched(session_->query()); !searchable) {
        footer_->setText(qs(searchable.error()));
        resize();
    }
}

void QuickBarController::render(const SearchFlow::State& state) {
    if (const auto* found = std::get_if<SearchFlow::Found>(&state)) {
        // A search's own answer to the text shown keeps what was chosen; a refined plan's puts its
        // files first, and the first row is chosen.
        const bool again = !searchShown_ && session_->keepsChosen();
        // `again` has to be settled before this call, because takeRows sets searchShown_. The rows
        // are cut to maxRows, but the total counts every id found.
        std::vector<int32_t> shown = takeRows(*found);
        apply(std::move(shown), found->ids.size(), again, found->suggested);
    } else if (const auto* content = std::get_if<SearchFlow::ContentFound>(&state)) {
        // The names a re-run held back for these files come with them.
        const SearchFlow::Found* names = session_->heldNames();
        std::vector<int32_t> shown = names ? takeRows(*names) : rows_->results();
        const size_t total = names ? names->ids.size() : lastTotal_;
        // The details of the extra files go into the model before apply merges their ids into the
        // results. content_ stays set, so later calls of apply in the same search merge them
        // again.
        rows_->addRows(rowInfo(content->found.extra, model_.reader()));
        content_ = content->found;
        contentWords_ = content->words;
        apply(std::move(shown), total, true);
    } else if (const auto* working = std::get_if<SearchFlow::Working>(&state)) {
        this->working(QString::fromStdString(working->progress));
    } else if (const auto* refined = std::get_if<SearchFlow::Refined>(&state)) {
        // No model was consulted: the rules plan's results stay, with their own footer.
        if (!refined->plan) apply(rows_->results(), lastTotal_, true);
    } else if (const auto* picked = std::get_if<SearchFlow::Picked>(&state)) {
        doneWorking();
        // The index was replaced under the judged files: its own search follows.
        if (picked->by == SearchFlow::Picked::By::nobody) return;
        const size_t count = picked->picks.size();
        std::vector<int32_t> shown = firstRows(picked->ordered);
        rows_->setPicks(picked->picks);
        rows_->addRows(rowInfo(shown, model_.reader()));
        // apply writes the ordinary footer, so the one about the guesses has to be set after it.
        // Three picks read "3 best guesses first".
        apply(std::move(shown), picked->ordered.size(), false);
        if (count > 0) {
            const std::string lead = count == 1 ? "Best guess first" : std::to_string(count) + " best guesses first";
            setFooter(lead, shortHints);
        } else if (!footer_->text().isEmpty()) {
            setFooter(noneFit, shortHints);
        }
        resize();
    } else if (std::holds_alternative<SearchFlow::StepsEnded>(state)) {
        doneWorking();
    }
}

// searchShown_ tells the first answer of a search from later ones. resultsSerial_ notes which
// index the rows come from, and chosen hands it on with the id.
std::vector<int32_t> QuickBarController::takeRows(const SearchFlow::Found& found) {
    std::vector<int32_t> shown = firstRows(found.ids);
    QuickRowEntries fresh = rowInfo(shown, model_.reader());
    // The search's own answer replaces the rows; a refined plan's adds to them.
    if (!searchShown_) {
        searchShown_ = true;
        rows_->setRows(std::move(fresh));
        resultsSerial_ = found.indexSerial;
    } else {
        rows_->addRows(std::move(fresh));
    }
    return shown;
}

void QuickBarController::working(const QString& footer) {
    glyph_->hide();
    spinner_->start();
    footer_->setText(footer);
    resize();
}

// Also called when nothing is running, as a search starts; it leaves the footer as it is.
void QuickBarController::doneWorking() {
    glyph_->show();
    spinner_->stop();
}

// With 10 names found and 3 more files mentioning “tax”, the text is the count followed by "3
// mentioning “tax”". When the content goes ahead and 2 names are exact, it is "2 name matches, 3
// mentioning “tax”, then 8 similar names", the 8 being 10 - 2. Beside the mention, parts that
// would count zero are left out.
std::string QuickBarController::summary(size_t total, const std::optional<ContentMatches::Found>& content,
                                        const std::vector<std::string>& words) {
    const std::string count = SearchSession::resultCount(total);
    if (!content || content->extra.empty()) return count;
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
    const std::string mention = formatCount(int64_t(content->extra.size())) + " mentioning \u201C" + joined + "\u201D";
    if (!content->ahead) return total == 0 ? mention : count + ", " + mention;
    const size_t exact = content->exact;
    const std::string lead = exact == 0   ? ""
                             : exact == 1 ? "1 name match, "
                                          : formatCount(int64_t(exact)) + " name matches, ";
    const std::string tail = total <= exact ? "" : ", then " + formatCount(int64_t(total - exact)) + " similar names";
    return lead + mention + tail;
}

// `ids` comes by value, because callers also pass the model's own list, which setResults replaces.
// `total` is the full number found, which may exceed the rows.
void QuickBarController::apply(std::vector<int32_t> ids, size_t total, bool keepChosen,
                               const std::vector<std::string>& suggested) {
    lastTotal_ = total;
    SearchSession::Chosen chosen;
    // The chosen id and its row are noted before setResults, while the row number still refers to
    // the old list; keptRows then looks for them in the new one. When nothing is kept, the first
    // row is chosen.
    if (const int row = keepChosen ? selectedRow() : -1; row >= 0)
        chosen = {{rows_->results()[size_t(row)]}, size_t(row)};
    rows_->setResults(content_ ? content_->merged(ids) : std::move(ids));
    if (rows_->results().empty()) {
        footer_->setText(session_->asked().text.empty() ? QString() : QString::fromUtf8(noMatches));
        resize();
        return;
    }
    const std::vector<size_t> kept = SearchSession::keptRows(rows_->results(), chosen);
    const QModelIndex row = rows_->index(kept.empty() ? 0 : int(kept.front()));
    list_->setCurrentIndex(row);
    list_->scrollTo(row);
    std::string text = summary(total, content_, contentWords_);
    if (!suggested.empty()) {
        text += ", also matching ";
        for (size_t i = 0; i < std::min<size_t>(suggested.size(), 5); ++i) text += (i > 0 ? ", " : "") + suggested[i];
    }
    setFooter(text, suggested.empty() ? hints : shortHints);
    resize();
}

// Writes the text only; callers run resize, as a footer that was empty still has to be made
// visible.
void QuickBarController::setFooter(const std::string& lead, const char* keys) {
    // The keys' hints as far as they fit the footer in its font, whole ones only: a larger font
    // drops the longer ones rather than cutting one off.
    const QFontMetrics metrics(footer_->font());
    const int room = width - 40;
    for (const char* tried : {keys, shortHints, tabHint}) {
        const QString text = qs(lead + tried);
        if (metrics.horizontalAdvance(text) <= room) {
            footer_->setText(text);
            return;
        }
    }
    // Not even the shortest hint fits beside the lead, so the lead stands alone, cut with an
    // ellipsis if it is too long.
    footer_->setText(metrics.elidedText(qs(lead), Qt::ElideRight, room));
}

void QuickBarController::indexReplaced() {
    // The shown ids belong to the index that is gone: no action may reach another file by them.
    rows_->clear();
    runSearch();
}

void QuickBarController::translationReady(const std::any& text) {
    // The pointer form gives null for another type instead of throwing. A translation of any text
    // but the present one is ignored.
    const auto* translated = std::any_cast<std::string>(&text);
    if (translated && *translated == session_->trimmed()) runSearch();
}

// A current row past the results, or one that is not selected, counts as nothing chosen: -1.
int QuickBarController::selectedRow() const {
    const QModelIndex current = list_->currentIndex();
    const bool valid = current.isValid() && size_t(current.row()) < rows_->results().size();
    return valid && list_->selectionModel()->isSelected(current) ? current.row() : -1;
}

int QuickBarController::chosenRow() const { return clickedRow_ >= 0 ? clickedRow_ : selectedRow(); }

// Built afresh for every action, from the row's id and raw name and the index they came from. It
// is nothing when the row has no entry, when its paths are not found, or when the file is marked
// deleted, and the actions then do nothing.
std::optional<Selection> QuickBarController::chosen() const {
    const int row = chosenRow();
    const QuickRowEntry* entry = rows_->entry(row);
    if (!entry) return std::nullopt;
    const int32_t id = rows_->results()[size_t(row)];
    Selection selection{resultsSerial_, {{id, entry->nameBytes}}};
    if (!actions_->paths(selection)) return std::nullopt;
    // A deleted entry's path names no file any more.
    if (model_.read([&](const FileIndex& index) { return index.isDeleted(id); })) return std::nullopt;
    return selection;
}

std::optional<std::string> QuickBarController::chosenPath() const {
    const std::optional<Selection> selection = chosen();
    if (!selection) return std::nullopt;
    const std::optional<std::vector<std::string>> paths = actions_->paths(*selection);
    if (!paths || paths->empty()) return std::nullopt;
    return paths->front();
}

// Each entry sets clickedRow_ only for the time of its action, so the menu acts on the row it was
// opened for even when another is selected. The caller owns the menu.
std::unique_ptr<QMenu> QuickBarController::rowMenu(int row) {
    auto menu = std::make_unique<QMenu>();
    auto add = [&](const QString& title, void (QuickBarController::*act)()) {
        menu->addAction(title, this, [this, row, act] {
            clickedRow_ = row;
            (this->*act)();
            clickedRow_ = -1;
        });
    };
    add(QStringLiteral("Open"), &QuickBarController::openChosen);
    add(QuickRowDelegate::revealTitle(), &QuickBarController::revealChosen);
    add(QStringLiteral("Copy Path"), &QuickBarController::copyChosenPath);
    return menu;
}

// The selection is a copy taken before the bar hides; with nothing to open, the bar stays up.
void QuickBarController::openChosen() {
    const std::optional<Selection> selection = chosen();
    if (!selection) return;
    hide();
    actions_->open(*selection);
}

void QuickBarController::revealChosen() {
    const std::optional<Selection> selection = chosen();
    if (!selection) return;
    hide();
    actions_->reveal(*selection);
}

void QuickBarController::copyChosenPath() {
    if (const std::optional<Selection> selection = chosen()) actions_->copyPaths(*selection);
}

// Stops at the ends without wrapping: with 5 rows, a step of 1 from row 4 stays at 4. With nothing
// selected, either direction picks the first row.
void QuickBarController::move(int step) {
    const int n = int(rows_->results().size());
    if (n == 0) return;
    const int selected = selectedRow();
    const int row = selected < 0 ? 0 : std::clamp(selected + step, 0, n - 1);
    list_->setCurrentIndex(rows_->index(row));
    list_->scrollTo(rows_->index(row));
}

// The first press empties a field with text, the next one hides the bar. Clearing comes before
// runSearch, as its textChanged sets the empty question on the session.
void QuickBarController::escape() {
    if (!session_->asked().text.empty()) {
        field_->clear();
        runSearch();
        return;
    }
    hide();
}

// The scope goes along only while it is switched on, not when it was merely offered.
void QuickBarController::handOff() {
    const std::string text = session_->asked().text;
    hide();
    if (openInWindow) openInWindow(text, scopeOn_ ? scope_ : std::nullopt);
}

void QuickBarController::toggleScope() {
    scopeOn_ = !scopeOn_;
    session_->setScope(scopeOn_ ? scope_ : std::nullopt);
    updateScopeButton();
    field_->setFocus();
    // Drops any selection and puts the cursor at the end, so that further typing adds to the text
    // instead of replacing it.
    field_->end(false);
    runSearch();
}

void QuickBarController::toggleAI() {
    // The keyboard shortcut gets here even while the button is hidden, so the setting is checked
    // again.
    if (!Settings::d().getBool(SettingsKey::aiSearch)) return;
    services_.mode.choose(!services_.mode.describeChosen(), modeListener_);
    // Has to come before aiMode below, which reads the mode that this call sets on the session.
    updateAIButton();
    if (aiMode()) AISearch::warmUp();
    field_->setFocus();
    field_->end(false);
    runSearch();
}

// A hidden bar only has its button brought up to date; show searches the text again anyway.
void QuickBarController::modeSwitched() {
    updateAIButton();
    if (visible() && !session_->asked().text.empty()) runSearch();
}

void QuickBarController::updateScopeButton() {
    // A folder that the query language cannot quote is offered nowhere.
    if (!scope_ || !ScopePrefix::canScope(*scope_)) {
        scopeButton_->hide();
        return;
    }
    scopeButton_->setText(QStringLiteral("Only in \u201C") + qs(lastComponent(*scope_)) + QStringLiteral("\u201D"));
    scopeButton_->setChecked(scopeOn_);
    scopeButton_->show();
    // The folder's name changes the pill's width, and with it the room for the field.
    layoutContent();
}

void QuickBarController::updateAIButton() {
    const bool aiSearch = Settings::d().getBool(SettingsKey::aiSearch);
    session_->setAI(services_.mode.ai());
    const bool on = aiMode();
    aiButton_->setVisible(aiSearch);
    aiButton_->setChecked(on);
    glyph_->setImage(
        Brand::brandGlyph(on ? QStringLiteral("sparkles") : QStringLiteral("magnifyingglass"), 15).value_or(QImage()));
    field_->setPlaceholderText(on ? QStringLiteral("Describe the file, or type its name")
                                  : QStringLiteral("Zarvo search"));
    layoutContent();
}

// True means the key is used up and the field never sees it; with false the field edits its text
// as usual.
bool QuickBarController::fieldKey(QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Down: move(1); return true;
        case Qt::Key_Up: move(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (event.modifiers() & Qt::ControlModifier) revealChosen();
            else openChosen();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: handOff(); return true;
        case Qt::Key_Escape: escape(); return true;
        default:
            if (QuickPanel::isToggleAI(event)) {
                toggleAI();
                return true;
            }
            return false;
    }
}

bool QuickBarController::eventFilter(QObject* watched, QEvent* event) {
    // Seen before the field's own handling, so Tab never moves the focus.
    if (watched == field_ && event->type() == QEvent::KeyPress) return fieldKey(*static_cast<QKeyEvent*>(event));
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        // The reveal spot counts only on the row that is already current, so revealChosen finds it
        // as the selection; on another row the press goes on to the list as an ordinary click.
        if (mouse->button() == Qt::LeftButton && index.isValid() && index == list_->currentIndex() &&
            QuickRowDelegate::revealRect(list_->visualRect(index)).contains(mouse->position().toPoint())) {
            revealChosen();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zarvo
