/*
 * Serves a flat table of index entries to a Qt view. setResults supplies the ids in row order, and
 * each cell starts at info, which turns its row into an id and the id into a RowInfo, either from
 * the cache or by reading the index. The cell is then composed from that entry: an icon or
 * thumbnail beside the name, and a count and time from the shared holdings when a plan that asks
 * for them is set. The ids, the cached rows and the thumbnails belong to one list of results and
 * are replaced together.
 */
#include "ui/mainwindow/ResultsModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QTextDocument>
#include <memory>
#include <set>
#include <mutex>

#include "platform/Calendar.h"
#include "platform/FormatCount.h"
#include "platform/Text.h"
#include "ui/common/IconCache.h"
#include "ui/common/ResultActions.h"
#include "ui/common/RowThumbnails.h"

namespace zarvo {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A folder path shortened in its middle to what a column can show: the view elides it further, and
// laying out a path of thousands of characters for every paint would cost a tenth of a second.
QString folderText(const std::string& folder) {
    // Counted in UTF-16 units: 256 from each end and the ellipsis make 513, so a text of 513 units
    // stays whole and one of 514 loses two from its middle.
    constexpr qsizetype keep = 256;
    QString text = qs(folder);
    if (text.size() > 2 * keep + 1) text = text.left(keep) + QChar(0x2026) + text.right(keep);
    return text;
}

}  // namespace

ResultsModel::ResultsModel(IndexReader reader, IconCache& icons, Thumbnails& thumbnails, QObject* parent)
    : QAbstractTableModel(parent), index_(std::move(reader)), icons_(icons) {
    // The first callback tells whether a row still holds the id a thumbnail was made for, which
    // stops being true once setResults replaces the rows. The second has the view repaint just the
    // decoration of that row's name cell.
    thumbnails_ = new RowThumbnails(
        thumbnails,
        [this](int row, int32_t id) { return size_t(row) < results_.size() && results_[size_t(row)] == id; },
        [this](int row) {
            const QModelIndex cell = index(row, name);
            Q_EMIT dataChanged(cell, cell, {Qt::DecorationRole});
        },
        this);
}

const char* ResultsModel::columnId(int column) {
    switch (column) {
        case name: return "name";
        case folder: return "folder";
        case size: return "size";
        default: return "date";
    }
}

bool ResultsModel::ascendingFirst(int column) { return column == name || column == folder; }

int ResultsModel::widestText(int column, const QFontMetrics& metrics) {
    std::vector<std::string> samples;
    if (column == size) {
        // Sizes from hundreds of bytes to hundreds of billions, because the number and its unit
        // decide the width together and the largest size need not be the widest text.
        for (const int64_t bytes : {int64_t{999}, int64_t{888'000}, int64_t{888'800'000}, int64_t{888'880'000'000}})
            samples.push_back(formatFileSize(bytes));
    } else if (column == date) {
        // A late day of each month, at a time of wide digits, before and after noon.
        constexpr double day = 86'400, first = 1'769'641'080;  // 28 January 2026, 22:58 UTC
        // Steps of 30.44 days, about a mean month, stay near the end of each month: from 28
        // January the second lands on 28 February and the twelfth on 29 December. Every month's
        // name is thus measured, with two-digit days.
        for (int month = 0; month < 12; ++month)
            for (const double hours : {0.0, 12.0})
                samples.push_back(Calendar::mediumDateShortTime(first + month * 30.44 * day - hours * 3600));
    }
    int widest = 0;
    for (const std::string& text : samples) widest = std::max(widest, metrics.horizontalAdvance(qs(text)));
    return widest;
}

void ResultsModel::setResults(std::vector<int32_t> ids, uint64_t indexSerial) {
    beginResetModel();
    results_ = std::move(ids);
    indexSerial_ = indexSerial;
    // The cache is keyed by id, and under another serial the same id can stand for another entry,
    // so cached rows must not outlive the list they were read for.
    rowCache_.clear();
    thumbnails_->clear();
    endResetModel();
}

void ResultsModel::forgetRowsOutside(int first, int last) { thumbnails_->forgetRowsOutside(first, last); }

// Gives nothing for a row outside the results or an id the index does not have. Callers rely on
// this as their range check before they use the row to reach into results_. A cached row keeps the
// values of its first read until the cache is emptied.
std::optional<RowInfo> ResultsModel::info(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= results_.size()) return std::nullopt;
    const int32_t id = results_[static_cast<size_t>(row)];
    if (const auto found = rowCache_.find(id); found != rowCache_.end()) return found->second;
    std::optional<RowInfo> made;
    // Everything is copied into `value` during the read, so the returned entry does not refer to
    // the index's own storage once the read ends.
    index_.read([&](const FileIndex& index) {
        if (index.hasEntry(id)) {
            RowInfo value;
            value.nameBytes = std::string(index.name(id));
            value.name = repairedUtf8(value.nameBytes);
            // A negative parent means that there is none, and the folder then stays empty.
            const int32_t parent = index.parent[static_cast<size_t>(id)];
            value.folder = parent >= 0 ? index.path(parent) : std::string();
            value.pathBytes = index.pathBytes(id);
            value.size = index.size[static_cast<size_t>(id)];
            value.mtime = index.mtime[static_cast<size_t>(id)];
            value.isDir = index.isFolder(id);
            value.gone = index.isDeleted(id);
            made = std::move(value);
        }
    });
    if (!made) {
        rowCache_.erase(id);
        return std::nullopt;
    }
    // With 3000 rows held one more still goes in; with 3001 the cache is emptied first. `made` is
    // a copy of its own, so emptying the cache does not touch the entry being returned.
    if (rowCache_.size() > maxCachedRows) rowCache_.clear();
    rowCache_[id] = *made;
    return made;
}

// The row must be one for which info gave an entry, since results_ is read here without a check. A
// thumbnail already there wins; folders and deleted entries get their icon and no thumbnail is
// requested for them.
QPixmap ResultsModel::image(int row, const RowInfo& entry) const {
    if (const QPixmap* shown = thumbnails_->shown(row)) return *shown;
    const QPixmap icon = icons_.icon(entry.name, entry.isDir, [&] { return entry.pathBytes; });
    if (entry.gone || entry.isDir) return icon;
    return thumbnails_->request(row, results_[static_cast<size_t>(row)], entry.pathBytes, iconSize, icon);
}

void ResultsModel::setHoldingPlan(std::optional<SearchPlan> plan) {
    // A plan that does not ask for holdings counts as no plan, so holding can test holdingPlan_
    // alone.
    if (plan && !plan->holds.value_or(false)) plan.reset();
    // The key is made before the plan is moved from in the next step. Keeping it spares holding
    // from building it again for each cell.
    holdingKey_ = plan ? AISearch::holdingKey(*plan) : std::string();
    holdingPlan_ = std::move(plan);
}

std::optional<AISearch::Holding> ResultsModel::holding(int row) const {
    if (!holdingPlan_ || row < 0 || static_cast<size_t>(row) >= results_.size()) return std::nullopt;
    AISearch::Holdings& holdings = AISearch::holdings();
    // The holdings are shared, so the lock covers both lookups and the copy that is returned; no
    // reference into the maps leaves this method. A plan or folder not found there gives nothing,
    // and the cell falls back to the entry's own size and time.
    std::lock_guard guard(holdings.lock);
    const auto plan = holdings.byPlan.find(holdingKey_);
    if (plan == holdings.byPlan.end()) return std::nullopt;
    const auto held = plan->second.find(results_[static_cast<size_t>(row)]);
    if (held == plan->second.end()) return std::nullopt;
    return held->second;
}

void ResultsModel::setBestGuesses(std::set<int32_t> ids) {
    bestGuesses_ = std::move(ids);
    // Without rows the last index would be row -1, so an empty table sends no signal. Only the
    // name column answers this role, hence the single column.
    if (!results_.empty()) Q_EMIT dataChanged(index(0, name), index(rowCount() - 1, name), {bestGuessRole});
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(results_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

// Every role needs the entry first: if info finds none, the whole cell is blank, and past that
// point the row is known to be within results_.
QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto entry = info(index.row());
    if (!entry) return {};
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case name: return qs(entry->name);
                case folder: return folderText(entry->folder);
                case size:
                    if (const auto held = holding(index.row()))
                        return qs(AISearch::holdingLabel(*holdingPlan_, held->count));
                    return entry->isDir ? QString() : qs(formatFileSize(entry->size));
                default: {
                    const auto held = holding(index.row());
                    // For a folder with holdings the newest held file's time replaces the folder's
                    // own. A zero from either source leaves the cell empty instead of showing a
                    // date in 1970.
                    const uint32_t time = held ? held->newest : entry->mtime;
                    if (time == 0) return QString();
                    return qs(Calendar::mediumDateShortTime(double(time)));
                }
            }
        case Qt::DecorationRole:
            if (column != name) return {};
            return image(index.row(), *entry);
        case Qt::ForegroundRole: {
            const QPalette palette = QApplication::palette();
            if (entry->gone) return palette.color(QPalette::Disabled, QPalette::Text);
            return column == name ? palette.color(QPalette::Text) : palette.color(QPalette::PlaceholderText);
        }
        // The tooltip gives the folder's full path, where the cell may show it shortened.
        case Qt::ToolTipRole:
            // Plain text: a folder name that looks like markup must not be read as rich text.
            if (column == folder) return Qt::convertFromPlainText(qs(entry->folder), Qt::WhiteSpaceNoWrap);
            return {};
        case bestGuessRole: return column == name && bestGuesses_.count(results_[size_t(index.row())]) > 0;
        case Qt::TextAlignmentRole:
            if (column == size) return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
            case name: return QStringLiteral("Name");
            case folder: return QStringLiteral("Folder");
            case size: return QStringLiteral("Size");
            case date: return QStringLiteral("Modified");
            default: return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section == size) return int(Qt::AlignRight | Qt::AlignVCenter);
    // The header turns a newly clicked column to this order itself.
    if (role == Qt::InitialSortOrderRole) return int(ascendingFirst(section) ? Qt::AscendingOrder : Qt::DescendingOrder);
    return {};
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ResultsModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files"),
            QStringLiteral("text/plain")};
}

QMimeData* ResultsModel::mimeData(const QModelIndexList& indexes) const {
    // A selected row arrives as one index per column, so four cells of row 7 must give one path.
    // The set also puts the paths in row order, whatever the order of selection.
    std::set<int> rows;
    for (const QModelIndex& index : indexes) rows.insert(index.row());
    std::vector<std::string> paths;
    for (const int row : rows) {
        if (const auto entry = info(row)) paths.push_back(entry->pathBytes);
    }
    // Qt starts no drag when it gets no data.
    if (paths.empty()) return nullptr;
    return ResultActions::fileData(paths);
}

}  // namespace zarvo
