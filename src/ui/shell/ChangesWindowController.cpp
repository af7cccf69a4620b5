/*
 * Builds and drives the window that lists recorded file changes. A click on a segment, a toggled
 * box or, unless paused, a changesUpdated notification ends in reload(), which reads the filter
 * and the noise box afresh and refills the table's model. A double click goes through reveal() to
 * one of the two service callbacks. The constructor has to run build() before restoreFrame() and
 * reload(), since those use the widgets it makes. The frame is handed to the deferred settings
 * each time the window hides.
 */
#include "ui/shell/ChangesWindowController.h"

#include <sys/stat.h>

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppModel.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/Text.h"
#include "platform/Workspace.h"
#include "ui/common/ChosenSegment.h"
#include "ui/common/ClosingKeys.h"
#include "ui/common/OpenFailure.h"
#include "ui/common/TextColours.h"
#include "ui/common/WindowPlacement.h"

namespace zarvo {

namespace {

// Folders are cut in their middle, where a path says least; the rest at their end.
class ElidingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base class fills the option from the index first. The elide mode is then set for each
    // cell, because the view itself has just one mode for all its columns.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = index.column() == ChangesModel::folder ? Qt::ElideMiddle : Qt::ElideRight;
    }
};

// File names are bytes that need not be UTF-8, so a path is repaired before it becomes display
// text. The result is for messages; the services get the path as it was.
QString shown(const std::string& path) { return QString::fromStdString(repairedUtf8(path)); }

}  // namespace

ChangesWindowController::Services ChangesWindowController::sharedServices() {
    AppModel& model = AppModel::shared();
    return {model.changes(),
            model.buildRoot(),
            NotificationCenter::shared(),
            TimerQueue::shared(),
            [](const std::string& path) {
                // The path is captured by value, so the work does not depend on the caller's
                // string outliving this call. The message names the last component: "/a/b.txt"
                // gives "b.txt", and without a slash npos + 1 wraps to 0 and keeps the whole text.
                OpenFailure::inBackground([path] { return Workspace::reveal({path}); }, nullptr,
                                          QStringLiteral("\u201C%1\u201D could not be shown in the file manager.")
                                              .arg(shown(path.substr(path.rfind('/') + 1))),
                                          shown(path) + QStringLiteral(": ") + OpenFailure::revealProblem());
            },
            [](const std::string& folder) {
                OpenFailure::inBackground([folder] { return Workspace::open(folder); }, nullptr,
                                          QStringLiteral("The folder \u201C%1\u201D could not be opened.")
                                              .arg(shown(folder.substr(folder.rfind('/') + 1))),
                                          shown(folder) + QStringLiteral(": ") + OpenFailure::openerProblem());
            }};
}

// deferred_ takes its timers from services_, as the parameter has been moved from by then;
// services_ therefore has to stay declared before deferred_.
ChangesWindowController::ChangesWindowController(Services services)
    : services_(std::move(services)), deferred_(services_.timers) {
    window_ = new QWidget();
    window_->setWindowTitle(QStringLiteral("Recent Changes"));
    window_->setMinimumSize(minimumWidth, minimumHeight);
    window_->resize(defaultWidth, defaultHeight);
    build();
    // Installed after build(), because eventFilter() dereferences table_ whichever object the
    // event is for.
    window_->installEventFilter(this);
    ClosingKeys::install(window_);
    restoreFrame();
    // The pointer turns null when the controller is destroyed, so a call that still comes then
    // does nothing.
    QPointer<ChangesWindowController> self(this);
    observer_ = services_.notifications.addObserver(NotificationName::changesUpdated, [self](const std::any&) {
        if (self) self->changesUpdated();
    });
    reload();
}

ChangesWindowController::~ChangesWindowController() {
    services_.notifications.removeObserver(observer_);
    // The views go before the window does.
    window_->removeEventFilter(this);
    // Deleting a visible window hides it. With both filters gone, that Hide neither saves a frame
    // nor reaches table_ from within this destructor.
    table_->viewport()->removeEventFilter(this);
    // The window has no parent and is owned here; its child widgets go with it. rows_ is a child
    // of the controller, so it outlives the table that shows it.
    delete window_;
}

void ChangesWindowController::build() {
    auto* stack = new QVBoxLayout(window_);
    stack->setContentsMargins(0, 12, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(16);
    auto* segments = new QHBoxLayout();
    segments->setSpacing(0);
    filter_ = new QButtonGroup(window_);
    filter_->setExclusive(true);
    // reload() casts these ids to ChangesModel::Filter, so the titles must stand in that enum's
    // order, from All = 0 to Moved = 4.
    int id = 0;
    for (const char* title : {"All", "Created", "Modified", "Deleted", "Moved"}) {
        auto* segment = new QPushButton(QString::fromUtf8(title), window_);
        segment->setCheckable(true);
        segment->setChecked(id == 0);
        ChosenSegment::follow(segment);
        filter_->addButton(segment, id++);
        segments->addWidget(segment);
    }
    header->addLayout(segments);
    header->addStretch(1);
    hideNoise_ = new QCheckBox(QStringLiteral("Hide system and app data"), window_);
    hideNoise_->setChecked(true);
    header->addWidget(hideNoise_, 0, Qt::AlignVCenter);
    pause_ = new QCheckBox(QStringLiteral("Pause"), window_);
    header->addWidget(pause_, 0, Qt::AlignVCenter);
    stack->addLayout(header);
    stack->addSpacing(12);

    auto* separator = new QFrame(window_);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    stack->addWidget(separator);

    // A view takes no ownership of its model or delegate, so both are given a parent here.
    rows_ = new ChangesModel(services_.buildRoot, this);
    table_ = new QTableView(window_);
    table_->setModel(rows_);
    table_->setItemDelegate(new ElidingDelegate(table_));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setAlternatingRowColors(true);
    table_->setShowGrid(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* columns = table_->horizontalHeader();
    columns->setStretchLastSection(true);
    columns->setHighlightSections(false);
    // The time and the kind are never cut: their columns grow with the font.
    const int widths[] = {96, 110, 240, 380};
    const QFontMetrics metrics(table_->font());
    // Room at both sides of a cell's text: a focus margin of 2 gives 2 * (2 + 1) + 8 = 14.
    const int margins = 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) + 8;
    const int dot = table_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table_) + 4;
    for (int column = 0; column < ChangesModel::columnCount_; ++column) {
        const int widest = ChangesModel::widestText(column, metrics);
        // With margins of 14 and a dot of 20, a kind text 90 wide wants 124 and beats the 110
        // above, while one 70 wide wants 104 and leaves 110. Name and folder report 0 and keep
        // their table width, or the header's if that is wider.
        const int wanted = widest > 0 ? widest + margins + (column == ChangesModel::kind ? dot : 0) : 0;
        table_->setColumnWidth(column, std::max({widths[column], wanted, columns->sectionSizeHint(column)}));
    }
    stack->addWidget(table_, 1);

    // Lies on the viewport outside any layout, so eventFilter() has to place it at each resize.
    emptyLabel_ = new QLabel(QString::fromUtf8(emptyText), table_->viewport());
    emptyLabel_->setTextFormat(Qt::PlainText);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    setSecondaryText(emptyLabel_, true);
    table_->viewport()->installEventFilter(this);

    // Connected last, so that the setChecked() calls above cannot run reload() before the model
    // and the label exist. idClicked follows clicks, not setChecked().
    connect(filter_, &QButtonGroup::idClicked, this, [this] { reload(); });
    connect(hideNoise_, &QCheckBox::toggled, this, [this] { reload(); });
    // Reloads both ways: leaving the pause shows what was missed, and entering it takes the latest
    // list before holding it.
    connect(pause_, &QCheckBox::toggled, this, [this] { reload(); });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { reveal(index.row()); });
}

bool ChangesWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        // Centred on the list, 10 points above its middle.
        const QSize area = table_->viewport()->size();
        // In an area 400 high, a label 20 high gets its top at 200 - 10 - 10 = 180. One wider than
        // the area is narrowed to it and starts at 0.
        const QSize wanted = emptyLabel_->sizeHint();
        const int width = std::min(area.width(), wanted.width());
        emptyLabel_->setGeometry((area.width() - width) / 2, area.height() / 2 - 10 - wanted.height() / 2, width,
                                 wanted.height());
    } else if (watched == window_ && event->type() == QEvent::Hide) {
        saveState();
    }
    // The base returns false, so the watched widget still gets its event.
    return QObject::eventFilter(watched, event);
}

void ChangesWindowController::restoreFrame() {
    const auto frame = Settings::d().stringValue(SettingsKey::changesWindowFrame);
    // No saved frame, or one that restore() turns down, leads to the default size.
    if (!frame || !WindowPlacement::restore(window_, QByteArray::fromBase64(QByteArray::fromStdString(*frame))))
        WindowPlacement::centre(window_, QSize(defaultWidth, defaultHeight));
}

// The geometry is binary; Base64 makes it a string the settings can hold, and restoreFrame()
// undoes it.
void ChangesWindowController::saveState() {
    deferred_.setString(SettingsKey::changesWindowFrame, window_->saveGeometry().toBase64().toStdString());
}

void ChangesWindowController::reload() {
    // checkedId() is -1 when no segment is checked, which counts as All.
    const int segment = filter_->checkedId();
    const auto kinds = segment < 0 ? ChangesModel::Filter::all : static_cast<ChangesModel::Filter>(segment);
    rows_->reload(hideNoise_->isChecked() ? services_.changes.user() : services_.changes.all(), kinds);
    // The label also shows when the filter leaves nothing of a list that has changes.
    emptyLabel_->setVisible(rows_->rows().empty());
}

// The pause holds back just these reloads; changing a filter while paused still brings in newer
// changes.
void ChangesWindowController::changesUpdated() {
    if (!pause_->isChecked()) reload();
}

void ChangesWindowController::reveal(int row) {
    const auto& rows = rows_->rows();
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
    // Refers into the model's rows, so it holds until the next reload(); the shared services copy
    // it.
    const std::string& path = rows[static_cast<size_t>(row)].path;
    struct stat status {};
    // lstat() does not follow links, so a link whose target is gone still counts as there and is
    // shown itself.
    if (::lstat(path.c_str(), &status) == 0) services_.revealFile(path);
    else services_.openFolder(ChangesModel::folderOf(path));
}

}  // namespace zarvo
