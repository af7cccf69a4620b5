/*
 * Builds the window's widget tree once, in the constructor, and connects no signals itself. The
 * constructor stacks the rows in one column; a build method makes each row, keeps the widgets that
 * callers reach through the accessors in member pointers, and returns the outer widget for the
 * column. The widgets belong to their Qt parents, so those pointers hold as long as the window
 * does. The table must have its model before its columns are measured, because a header has no
 * sections without one.
 */
#include "ui/mainwindow/MainWindow.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "ui/common/Brand.h"
#include "ui/common/Sizes.h"
#include "ui/common/Spinner.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextColours.h"
#include "ui/mainwindow/AccessBanner.h"
#include "ui/mainwindow/FittedColumns.h"
#include "ui/mainwindow/ModeControl.h"
#include "ui/mainwindow/NameDelegate.h"
#include "ui/mainwindow/ResultsModel.h"
#include "ui/mainwindow/ResultsTableView.h"

namespace zarvo {

namespace {

// A plain QFrame line is painted in the WindowText colour, so the softer Mid colour is copied into
// that role, for this one widget.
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

// The colour and the pixel density are read from `on` at the time of the call and fixed in the
// pixmap, so `on` must already stand in its place in the widget tree.
QIcon symbolIcon(const QString& name, qreal points, const QWidget* on) {
    const QColor colour = on->palette().color(QPalette::ButtonText);
    return QIcon(
        QPixmap::fromImage(Symbols::tinted(name, Sizes::symbolPixels(points), on->devicePixelRatioF(), colour)));
}

// One line, cut with an ellipsis where it does not fit: a longer text never makes the row taller.
class OneLineLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A width of 0 lets the layout squeeze the label below its text. The height stays QLabel's
    // own, so the line is not clipped from above or below.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Replaces QLabel's painting, so the cut is worked out again for the current width at every
    // paint while text() keeps the whole string. Markup would be drawn as typed, since nothing
    // here interprets it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect room = contentsRect();
        painter.drawText(room, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

}  // namespace

// The order of the addWidget calls is the order from top to bottom. The results area alone has a
// stretch factor, so spare height goes to it. setCentralWidget gives the window ownership of the
// whole column.
MainWindow::MainWindow(ResultsModel* rows) {
    setWindowTitle(QStringLiteral("Zarvo"));
    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildTopBar(content));
    stack->addWidget(buildBannerRow(content));
    stack->addWidget(buildHintRow(content));
    stack->addWidget(buildResultsArea(content, rows), 1);
    stack->addWidget(buildStatusBar(content));
    setCentralWidget(content);
}

QWidget* MainWindow::buildTopBar(QWidget* content) {
    topBar_ = new QWidget(content);
    auto* top = new QHBoxLayout(topBar_);
    top->setContentsMargins(12, 12, 12, 12);
    top->setSpacing(8);
    searchField_ = new QLineEdit(topBar_);
    searchField_->setFont(Sizes::systemFont(15));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumHeight(32);
    // The stretch gives the field the width that the mode switch leaves, including the switch's
    // own place while that is hidden.
    top->addWidget(searchField_, 1);
    modeControl_ = new ModeControl(topBar_);
    top->addWidget(modeControl_);
    topBar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return topBar_;
}

QWidget* MainWindow::buildBannerRow(QWidget* content) {
    // Hidden while access is granted.
    bannerRow_ = new QWidget(content);
    auto* bannerPlace = new QVBoxLayout(bannerRow_);
    bannerPlace->setContentsMargins(12, 0, 12, 12);
    banner_ = new AccessBanner(bannerRow_);
    bannerPlace->addWidget(banner_);
    // A hidden widget takes no room in the column, its margins included, so the hint row moves up
    // until the controller's updateBanner() shows this one.
    bannerRow_->hide();
    return bannerRow_;
}

QWidget* MainWindow::buildHintRow(QWidget* content) {
    // Icon or spinner, the hint, the scope offer. The row keeps its place and its height whether
    // it shows anything or not, so that a hint coming or going never moves the table under the
    // pointer.
    hintRow_ = new QWidget(content);
    auto* hint = new QHBoxLayout(hintRow_);
    hint->setContentsMargins(21, 0, 12, 10);
    hint->setSpacing(0);
    auto* iconPlace = new QWidget(hintRow_);
    // The icon and the spinner lie on the same spot, outside any layout, in a holder of fixed
    // size. Hiding both therefore leaves the text where it is, 21 + 14 + 5 = 40 pixels from the
    // left edge.
    iconPlace->setFixedSize(14, 14);
    hintIcon_ = new ColourImageView(iconPlace);
    hintIcon_->setGeometry(0, 0, 14, 14);
    hintIcon_->setImage(Symbols::tinted(QStringLiteral("sparkle.magnifyingglass"), 14, devicePixelRatioF(),
                                        palette().color(QPalette::PlaceholderText)));
    hintSpinner_ = new Spinner(iconPlace);
    hintSpinner_->setGeometry(0, 0, 14, 14);
    hint->addWidget(iconPlace, 0, Qt::AlignVCenter);
    hint->addSpacing(5);
    hintLabel_ = new OneLineLabel(hintRow_);
    hintLabel_->setTextFormat(Qt::PlainText);
    hintLabel_->setFont(Sizes::systemFont(12));
    // With its own width ignored, a long hint cannot widen the window or push the offer out; the
    // label takes what is left and cuts its text to that.
    hintLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setSecondaryText(hintLabel_);
    hint->addWidget(hintLabel_, 1);
    hint->addSpacing(12);
    scopeButton_ = new QPushButton(hintRow_);
    scopeButton_->setFlat(true);
    scopeButton_->setFont(Sizes::systemFont(11));
    scopeButton_->setIcon(symbolIcon(QStringLiteral("folder"), 11, hintRow_));
    scopeButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hint->addWidget(scopeButton_, 0, Qt::AlignVCenter);
    // One line of the hint; the flat offer fits in it rather than making the row taller.
    const int line = std::max({QFontMetrics(hintLabel_->font()).height() + 4,
                               QFontMetrics(scopeButton_->font()).height() + 4, 18});
    scopeButton_->setFixedHeight(line);
    // The bottom margin is added because the fixed height covers the whole row. A font 17 pixels
    // high gives a line of 17 + 4 = 21 and a row of 31; small fonts stop at 18 and 28.
    hintRow_->setFixedHeight(line + hint->contentsMargins().bottom());
    scopeButton_->hide();
    return hintRow_;
}

QWidget* MainWindow::buildResultsArea(QWidget* content, ResultsModel* rows) {
    // A separator, the table, the text over an empty table.
    auto* area = new QWidget(content);
    auto* areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(0);
    areaColumn->addWidget(separator(area));
    auto* cell = new QGridLayout();
    cell->setContentsMargins(0, 0, 0, 0);
    table_ = new ResultsTableView(area);
    table_->setModel(rows);
    table_->setItemDelegateForColumn(ResultsModel::name, new NameDelegate(table_));
    // Rows can be dragged out to other programs, as copies, but nothing can be dropped on the
    // table.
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
    // A hidden indicator is how the table says "in rank order": the controller's headerSort()
    // gives no sort while it is hidden.
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(60);
    // Sizes and dates are never cut: their columns fit the widest in the table's font, and the
    // names and folders take the changes of the window's width.
    const QFontMetrics metrics(table_->font());
    // The text needs room on both sides of the cell: the style's margin plus one pixel, twice. A
    // style margin of 2 gives 6.
    const int margins = 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1);
    // The largest of three needs wins: the given floor, the widest text with its margins, and the
    // header's own title. For a floor of 100, a text of 150 + 6 and a title of 90, the column
    // needs 156.
    const auto fitting = [&](int column, int least) {
        return std::max({least, ResultsModel::widestText(column, metrics) + margins, header->sectionSizeHint(column)});
    };
    const std::vector<FittedColumns::Column> columns{
        {120, true}, {120, true}, {fitting(ResultsModel::size, 60), false}, {fitting(ResultsModel::date, 100), false}};
    // Starting widths, raised to the column's minimum where the font needs more: 84 becomes 96 if
    // the sizes need 96. Both lists are indexed up to ResultsModel::columns, so a new column needs
    // an entry in each.
    static constexpr int widths[] = {300, 420, 84, 170};
    for (int column = 0; column < ResultsModel::columns; ++column)
        header->resizeSection(column, std::max(widths[column], columns[size_t(column)].minimum));
    columns_ = new FittedColumns(table_, columns);
    cell->addWidget(table_, 0, 0);
    // Shares the grid cell with the table and is made after it, so it lies on top. Being
    // transparent to the mouse, it lets clicks and scrolling through to the table below.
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
    return area;
}

// A plain row of the column, separate from the status bar that QMainWindow can make for itself.
// The separator takes one of its 30 pixels.
QWidget* MainWindow::buildStatusBar(QWidget* content) {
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
    // A long status text is clipped at the label's edge; it neither widens the window nor moves
    // the button beside it.
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setSecondaryText(statusLabel_);
    status->addWidget(statusLabel_, 1);
    status->addSpacing(12);
    changesButton_ = new QPushButton(QStringLiteral("Recent Changes"), statusBar_);
    changesButton_->setFlat(true);
    changesButton_->setFont(Sizes::systemFont(11));
    changesButton_->setIcon(symbolIcon(QStringLiteral("clock.arrow.circlepath"), 11, statusBar_));
    status->addWidget(changesButton_);
    statusColumn->addLayout(status, 1);
    return statusBar_;
}

}  // namespace zarvo
