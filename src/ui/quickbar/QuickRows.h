#pragma once
// The quick bar's result rows: entry ids in order with the display data read for them, and the
// delegate that draws a row (icon, name, the best-guess mark of a pick, folder, and on the selected
// row its reveal button). A row whose id has no data is drawn blank.

#include <QAbstractListModel>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/common/BestGuessBadge.h"

namespace zarvo {

class IconCache;
class RowThumbnails;
class Thumbnails;

struct QuickRowEntry {
    std::string name;  // repaired UTF-8
    std::string folder;  // full path of the parent; "/" for an entry without one
    bool isFolder = false;
    std::string nameBytes;  // as the file system spells it
    bool operator==(const QuickRowEntry&) const = default;
};

using QuickRowEntries = std::unordered_map<int32_t, QuickRowEntry>;

class QuickRowsModel : public QAbstractListModel {
public:
    static constexpr int rowHeight = 48;
    static constexpr int iconSize = 32;

    QuickRowsModel(IconCache& icons, Thumbnails& thumbnails, QObject* parent = nullptr);

    const std::vector<int32_t>& results() const { return results_; }
    const QuickRowEntries& rows() const { return rows_; }
    void setResults(std::vector<int32_t> ids);
    // Replaces the row data whole, or adds to it (new data replaces that of equal ids).
    void setRows(QuickRowEntries rows) { rows_ = std::move(rows); }
    void addRows(QuickRowEntries rows);
    // The best guesses among the ids, which carry the mark.
    const std::vector<int32_t>& picks() const { return picks_; }
    void setPicks(std::vector<int32_t> ids);
    bool isPick(int row) const;
    void clear();

    // The data of a row; nothing for a row beyond the results or an id without data.
    const QuickRowEntry* entry(int row) const;
    // The icon of a row's entry, or its thumbnail once that is made.
    QPixmap image(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    IconCache& icons_;
    RowThumbnails* thumbnails_;
    std::vector<int32_t> results_;
    std::vector<int32_t> picks_;
    QuickRowEntries rows_;
};

class QuickRowDelegate : public QStyledItemDelegate {
public:
    explicit QuickRowDelegate(const QuickRowsModel& rows, QObject* parent = nullptr);

    // Where the selected row's reveal button lies, in the row's rectangle.
    static QRect revealRect(const QRect& row);
    static QString revealTitle();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QuickRowsModel& rows_;
    BestGuessBadge badge_;
};

}  // namespace zarvo
