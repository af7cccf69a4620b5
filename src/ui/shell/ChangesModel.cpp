/*
 * Serves a filtered list of file changes to a table view with time, kind, name and folder columns.
 * reload copies the matching changes into rows_ in reverse order, and data formats a cell from its
 * row each time the view asks. The stored paths stay as they came; shownPath converts them for
 * display, and the name and folder columns each cut their part from the result.
 */
#include "ui/shell/ChangesModel.h"

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStringList>
#include <QTextDocument>
#include <algorithm>
#include <utility>

#include "index/LivePaths.h"
#include "platform/Calendar.h"
#include "ui/common/TextColours.h"

namespace zarvo {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Both directions of a move share one colour. A value outside the enumerators gives an invalid
// QColor.
QColor dotColour(Change::Kind kind) {
    switch (kind) {
        case Change::Kind::created: return QColor(0x34, 0xc7, 0x59);
        case Change::Kind::modified: return QColor(0x00, 0x7a, 0xff);
        case Change::Kind::deleted: return QColor(0xff, 0x3b, 0x30);
        case Change::Kind::movedIn:
        case Change::Kind::movedAway: return QColor(0xff, 0x95, 0x00);
    }
    return {};
}

// The image is 8 by 8 logical pixels, so at a ratio of 2 it holds 16 by 16 real ones. The ratio
// must be set before the painter is made: the painter then scales, and the same 8 by 8 ellipse
// fills the image at any ratio.
QPixmap dot(Change::Kind kind) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap image(QSize(8, 8) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColour(kind));
    painter.drawEllipse(QRectF(0, 0, 8, 8));
    return image;
}

// Hours on a 12-hour clock with the day period: only the time of day, whatever the day was.
QString timeText(std::chrono::system_clock::time_point date) {
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    return qs(Calendar::format(seconds, "h:mm:ss a"));
}

}  // namespace

ChangesModel::ChangesModel(std::string root, QObject* parent) : QAbstractTableModel(parent), root_(std::move(root)) {}

// When indexPath gives no value for a path, the disk path is shown unchanged, so a row still has a
// name and folder.
std::string ChangesModel::shownPath(const std::string& diskPath) const {
    return LivePaths::indexPath(root_, diskPath).value_or(diskPath);
}

// The moved filter covers both kinds of move; each of the other filters but all matches a single
// kind.
bool ChangesModel::shows(Filter filter, Change::Kind kind) {
    switch (filter) {
        case Filter::all: return true;
        case Filter::created: return kind == Change::Kind::created;
        case Filter::modified: return kind == Change::Kind::modified;
        case Filter::deleted: return kind == Change::Kind::deleted;
        case Filter::moved: return kind == Change::Kind::movedIn || kind == Change::Kind::movedAway;
    }
    return true;
}

// "/a/b.txt" gives "/a" and "/b.txt" gives "/", which needs its own case because the text before
// its only slash is empty. A path without a slash has no folder and gives an empty string.
std::string ChangesModel::folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path without a slash is all name. One that ends in a slash gives an empty name.
std::string ChangesModel::nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Measures samples of the text data() shows, so a column sized from it fits every kind and hour.
// The base time is 3538 seconds past a full hour, which reads 58:58 where the zone is whole hours
// from UTC, and adding 3600 changes only the hour. The name and folder columns have no fixed set
// of texts and give 0.
int ChangesModel::widestText(int column, const QFontMetrics& metrics) {
    QStringList samples;
    if (column == time) {
        // Every hour at a time of wide digits, before and after noon.
        for (int hour = 0; hour < 24; ++hour) samples << timeText(std::chrono::system_clock::time_point(
                                                             std::chrono::seconds(1'769'558'338 + hour * 3600)));
    } else if (column == kind) {
        for (const auto each : {Change::Kind::created, Change::Kind::modified, Change::Kind::deleted,
                                Change::Kind::movedIn, Change::Kind::movedAway})
            samples << qs(std::string(Change::rawValue(each)));
    }
    int widest = 0;
    for (const QString& text : samples) widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest;
}

// The last change in the source becomes row 0. With created A, deleted B and created C, the
// created filter leaves C, then A. The rows are copies, so the source may change afterwards. The
// reset calls must enclose the whole edit, because views drop their indexes and selection and then
// read the model again.
void ChangesModel::reload(const std::vector<Change>& source, Filter filter) {
    beginResetModel();
    rows_.clear();
    for (auto it = source.rbegin(); it != source.rend(); ++it) {
        if (shows(filter, it->kind)) rows_.push_back(*it);
    }
    endResetModel();
}

int ChangesModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has to answer 0, as Qt expects of a table model.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChangesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

// The row is checked before rows_ is read, so an index left from before a shorter reload gives an
// empty value instead of reading past the end.
QVariant ChangesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) return {};
    const Change& change = rows_[static_cast<size_t>(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case time: return timeText(change.date);
                case kind: return qs(std::string(Change::rawValue(change.kind)));
                case name: return qs(nameOf(shownPath(change.path)));
                default: return qs(folderOf(shownPath(change.path)));
            }
        case Qt::DecorationRole:
            if (column == kind) return dot(change.kind);
            return {};
        case Qt::ForegroundRole:
            // The colour is taken from the palette on each request, so it follows a change of
            // theme without a reload.
            if (column == time || column == folder)
                return secondaryColour(QApplication::palette().color(QPalette::Text));
            return {};
        case Qt::ToolTipRole:
            // A name that looks like markup would otherwise be read as rich text.
            if (column == folder) return Qt::convertFromPlainText(qs(shownPath(change.path)), Qt::WhiteSpaceNoWrap);
            return {};
        default: return {};
    }
}

// Row numbers and roles other than the text give an empty value. The titles follow the same column
// constants as data(), so the two must change together.
QVariant ChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case time: return QStringLiteral("Time");
        case kind: return QStringLiteral("Change");
        case name: return QStringLiteral("Name");
        case folder: return QStringLiteral("Folder");
        default: return {};
    }
}

}  // namespace zarvo
