#pragma once
// The rows of the Recent Changes window: a copy of the model's change list, newest first, cut to
// the kinds the filter shows.

#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "index/Change.h"

class QFontMetrics;

namespace zarvo {

class ChangesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { time, kind, name, folder, columnCount_ };
    // The filter's segments: All, Created, Modified, Deleted, Moved (both moved kinds).
    enum class Filter { all, created, modified, deleted, moved };

    // Changes carry paths on disk; `root` is where the index's "/" lies, so that rows name files
    // as the other windows do.
    explicit ChangesModel(std::string root, QObject* parent = nullptr);

    // `source` oldest first, as the model keeps it.
    void reload(const std::vector<Change>& source, Filter filter);
    const std::vector<Change>& rows() const { return rows_; }

    static bool shows(Filter filter, Change::Kind kind);
    // The path without its last component, and the last component.
    static std::string folderOf(const std::string& path);
    static std::string nameOf(const std::string& path);
    // The widest text of the time or the kind column in those metrics, over every value it shows;
    // 0 for the other columns.
    static int widestText(int column, const QFontMetrics& metrics);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::string shownPath(const std::string& diskPath) const;

    std::string root_;
    std::vector<Change> rows_;
};

}  // namespace zarvo
