#pragma once
// The rows of the main window's table: entry ids in row order, each row's data read from the index
// only when the view asks for it and kept in a small cache, with the file's icon and, once it is
// ready, its thumbnail.

#include <QAbstractTableModel>
#include <QPixmap>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "describe/SearchPlan.h"
#include "index/IndexReader.h"
#include "plansearch/Holdings.h"

class QFontMetrics;

namespace zarvo {

class IconCache;
class RowThumbnails;
class Thumbnails;

struct RowInfo {
    std::string name;  // repaired UTF-8, for display
    std::string nameBytes;  // the name as the file system spells it
    std::string folder;  // the parent's path; "/" directly under the root; empty for the root
    std::string pathBytes;  // the path as the file system spells it, for icons, thumbnails and drags
    int64_t size = 0;
    uint32_t mtime = 0;  // 0: unknown
    bool isDir = false;
    bool gone = false;
};

class ResultsModel : public QAbstractTableModel {
public:
    enum Column { name, folder, size, date };
    static constexpr int columns = 4;
    static constexpr int iconSize = 16;
    // Holding more rows than this, the cache is emptied whole before the next one is added.
    static constexpr size_t maxCachedRows = 3000;
    // The name column's cells of best guesses answer true.
    static constexpr int bestGuessRole = Qt::UserRole + 1;

    ResultsModel(IndexReader reader, IconCache& icons, Thumbnails& thumbnails, QObject* parent = nullptr);

    // "name", "folder", "size", "date": the sort keys.
    static const char* columnId(int column);
    // The first click on a column sorts names and folders A to Z, sizes and dates largest first.
    static bool ascendingFirst(int column);
    // How wide the widest size or date that the column shows is in `metrics`; 0 for the others.
    static int widestText(int column, const QFontMetrics& metrics);

    const std::vector<int32_t>& results() const { return results_; }
    // The serial of the index the rows' ids belong to.
    uint64_t indexSerial() const { return indexSerial_; }
    // New rows; the row cache starts again.
    void setResults(std::vector<int32_t> ids, uint64_t indexSerial);
    std::optional<RowInfo> info(int row) const;
    // The entries marked as best guesses; none when the set is empty.
    void setBestGuesses(std::set<int32_t> ids);
    // The plan the rows came from when it asks for folders by what they hold: each folder's row then
    // shows how many such files it holds and the newest one's time.
    void setHoldingPlan(std::optional<SearchPlan> plan);
    std::optional<AISearch::Holding> holding(int row) const;
    size_t cachedRows() const { return rowCache_.size(); }
    // Thumbnails stop for rows that left the screen, as for reused views.
    void forgetRowsOutside(int first, int last);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows leave as files, copied only.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    QPixmap image(int row, const RowInfo& row_info) const;

    const IndexReader index_;
    IconCache& icons_;
    RowThumbnails* thumbnails_;
    std::vector<int32_t> results_;
    uint64_t indexSerial_ = 0;
    std::set<int32_t> bestGuesses_;
    std::optional<SearchPlan> holdingPlan_;
    std::string holdingKey_;
    mutable std::unordered_map<int32_t, RowInfo> rowCache_;
};

}  // namespace zarvo
