/*
 * Holds the quick bar's results and paints them. A row is resolved in two steps, row to id in the
 * ordered results and id to display data in a map, and where either step fails the row stays
 * without text or picture. The delegate asks the model directly for entry, picture and pick mark;
 * a thumbnail that is finished later is announced for its row, and the repaint picks it up.
 * Replacing results or picks signals the views, but setting or adding row data does not, so data
 * that comes alone shows at the next repaint.
 */
#include "ui/quickbar/QuickRows.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/common/IconCache.h"
#include "ui/quickbar/QuickBarController.h"
#include "ui/common/Sizes.h"
#include "ui/common/Symbols.h"
#include "ui/common/RowThumbnails.h"

namespace zarvo {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The root already ends in a slash: "/" and "etc" give "/etc", while "/home" and "etc" give
// "/home/etc".
std::string pathOf(const QuickRowEntry& entry) {
    return entry.folder == "/" ? "/" + entry.name : entry.folder + "/" + entry.name;
}

// Used both to measure and to draw the reveal title, so that the box fits its text.
QFont revealFont() { return Sizes::systemFont(12, QFont::Medium); }

}  // namespace

QuickRowsModel::QuickRowsModel(IconCache& icons, Thumbnails& thumbnails, QObject* parent)
    : QAbstractListModel(parent), icons_(icons) {
    thumbnails_ = new RowThumbnails(
        thumbnails,
        [this](int row, int32_t id) { return size_t(row) < results_.size() && results_[size_t(row)] == id; },
        [this](int row) {
            const QModelIndex cell = index(row);
            Q_EMIT dataChanged(cell, cell, {Qt::DecorationRole});
        },
        this);
}

// The thumbnails are dropped within the reset because they are looked up by row, and the same row
// may now hold another id. Row data and picks stay, as both go by id.
void QuickRowsModel::setResults(std::vector<int32_t> ids) {
    beginResetModel();
    results_ = std::move(ids);
    thumbnails_->clear();
    endResetModel();
}

// Merging moves only ids that the target lacks: old {1, 2} and new {2, 3} end as {1, 2, 3} with
// the new 2.
void QuickRowsModel::addRows(QuickRowEntries rows) {
    rows.merge(rows_);  // what is kept of the old data: the ids the new data lacks
    rows_ = std::move(rows);
}

void QuickRowsModel::setPicks(std::vector<int32_t> ids) {
    picks_ = std::move(ids);
    // The whole range is announced, since old marks must vanish as well as new ones appear.
    // Without results there is no valid index to name.
    if (!results_.empty()) Q_EMIT dataChanged(index(0), index(int(results_.size()) - 1));
}

bool QuickRowsModel::isPick(int row) const {
    return row >= 0 && size_t(row) < results_.size() &&
           std::find(picks_.begin(), picks_.end(), results_[size_t(row)]) != picks_.end();
}

void QuickRowsModel::clear() {
    setResults({});
    picks_.clear();
    rows_.clear();
}

// The pointer leads into the row data, so don't keep it across a call that replaces or clears that
// data.
const QuickRowEntry* QuickRowsModel::entry(int row) const {
    if (row < 0 || size_t(row) >= results_.size()) return nullptr;
    const auto found = rows_.find(results_[size_t(row)]);
    return found == rows_.end() ? nullptr : &found->second;
}

// A thumbnail at hand wins over the icon. Otherwise a folder ends with its icon, and a file also
// requests a thumbnail, so painting a row is what starts that work.
QPixmap QuickRowsModel::image(int row) const {
    const QuickRowEntry* shown = entry(row);
    if (!shown) return {};
    if (const QPixmap* thumbnail = thumbnails_->shown(row)) return *thumbnail;
    const std::string path = pathOf(*shown);
    const QPixmap icon = icons_.icon(shown->name, shown->isFolder, [&] { return path; });
    if (shown->isFolder) return icon;
    return thumbnails_->request(row, results_[size_t(row)], path, iconSize, icon);
}

int QuickRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(results_.size()); }

QVariant QuickRowsModel::data(const QModelIndex& index, int role) const {
    const QuickRowEntry* shown = entry(index.row());
    if (!shown) return {};
    switch (role) {
        case Qt::DisplayRole: return qs(shown->name);
        // Tooltips may be read as rich text; escaping shows a name like "<b>x</b>" with its tags.
        case Qt::ToolTipRole: return qs(pathOf(*shown)).toHtmlEscaped();
        default: return {};
    }
}

// The model must outlive the delegate. Only the row number of a painted index is used, so the view
// must show this very model, not a proxy that reorders it.
QuickRowDelegate::QuickRowDelegate(const QuickRowsModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), rows_(rows), badge_(13, 6, int(std::ceil(Sizes::symbolPixels(13)))) {}

QString QuickRowDelegate::revealTitle() { return QStringLiteral("Show in File Manager"); }

QRect QuickRowDelegate::revealRect(const QRect& row) {
    const QFontMetrics metrics(revealFont());
    const int width = int(Sizes::symbolPixels(11)) + 4 + metrics.horizontalAdvance(revealTitle());
    const int height = metrics.height();
    return {row.right() - 22 - width, row.center().y() - height / 2, width, height};
}

void QuickRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The painter is shared with other rows, so each way out of this method has to restore it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QColor accent = option.palette.color(QPalette::Highlight);
        accent.setAlphaF(0.85f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row).adjusted(8, 1, -8, -1), 8, 8);
        painter->fillPath(shape, accent);
    }
    const QuickRowEntry* shown = rows_.entry(index.row());
    if (!shown) {
        painter->restore();
        return;
    }
    const QPixmap image = rows_.image(index.row());
    const QRect iconBox(row.left() + 14, row.center().y() - QuickRowsModel::iconSize / 2, QuickRowsModel::iconSize,
                        QuickRowsModel::iconSize);
    if (!image.isNull()) {
        // A pixmap's size counts device pixels: 128×64 at ratio 2 is 64×32 in layout units and is
        // fitted as 32×16.
        const QSize fitted = (image.size() / image.devicePixelRatio()).scaled(iconBox.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), fitted);
        target.moveCenter(iconBox.center());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(target, image);
    }

    // right() is the last pixel inside the box: with the row at 0 the box covers 14 to 45 and the
    // text starts at 58.
    const int textLeft = iconBox.right() + 1 + 12;
    int nameRight = row.right() - 14, folderRight = row.right() - 14;
    if (selected) {
        const QRect reveal = revealRect(row);
        nameRight = reveal.left() - 30;
        folderRight = reveal.left() - 12;
        const qreal pixels = Sizes::symbolPixels(11);
        const QImage folder =
            Symbols::tinted(QStringLiteral("folder"), pixels, painter->device()->devicePixelRatioF(), Qt::white);
        if (!folder.isNull()) painter->drawImage(QPointF(reveal.left(), reveal.center().y() - pixels / 2), folder);
        painter->setFont(revealFont());
        painter->setPen(Qt::white);
        painter->drawText(reveal.adjusted(int(pixels) + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, revealTitle());
    }

    const QColor text = selected ? QColor(Qt::white) : option.palette.color(QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(selected ? 0.85f : 0.6f);
    const QFont nameFont = Sizes::systemFont(15, QFont::Medium);
    const QFontMetrics nameMetrics(nameFont);
    const int centre = row.center().y();
    const bool pick = rows_.isPick(index.row());
    // Room for the mark is taken off before the name is shortened, so the mark still fits behind a
    // long name. A very narrow row gives 0, not a negative width.
    const int nameRoom = std::max(0, nameRight - textLeft - (pick ? badge_.room() : 0));
    const QRect nameBox(textLeft, centre + 1 - nameMetrics.height(), nameRoom, nameMetrics.height());
    const QString name = nameMetrics.elidedText(qs(shown->name), Qt::ElideMiddle, nameBox.width());
    painter->setFont(nameFont);
    painter->setPen(text);
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, name);
    if (pick)
        badge_.paint(*painter, textLeft + nameMetrics.horizontalAdvance(name), nameRight, QRectF(nameBox).center().y(),
                     selected);

    const QFont folderFont = Sizes::systemFont(12);
    const QFontMetrics folderMetrics(folderFont);
    const QRect folderBox(textLeft, centre + 2, std::max(0, folderRight - textLeft), folderMetrics.height());
    painter->setFont(folderFont);
    painter->setPen(secondary);
    // Cut at the left, a long path keeps the folders nearest to the file.
    painter->drawText(folderBox, Qt::AlignLeft | Qt::AlignVCenter,
                      folderMetrics.elidedText(qs(QuickBarController::displayFolder(shown->folder)), Qt::ElideLeft,
                                               folderBox.width()));
    painter->restore();
}

QSize QuickRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), QuickRowsModel::rowHeight};
}

}  // namespace zarvo
