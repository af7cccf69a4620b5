#pragma once
// A table's columns follow the table's width: the flexible ones take every change, in proportion
// to their widths, and the others give of their width only once the flexible ones are at their
// minimums, none going below its own; when the minimums do not fit, the table scrolls sideways.
// Widths come back as they were when the table does, and widths the user sets stay as set.

#include <QObject>
#include <vector>

class QByteArray;
class QTableView;
class QWidget;

namespace zarvo {

class FittedColumns : public QObject {
    Q_OBJECT
public:
    struct Column {
        int minimum = 0;
        bool flexible = false;
    };
    // By logical column; the columns start at the header's widths.
    FittedColumns(QTableView* table, std::vector<Column> columns);

    // The widths after the table grew (or shrank, when negative) by `change`: a growth shared by
    // the flexible columns (by all when none is) in proportion to their widths, a shrink taken so
    // from the flexible ones above their minimums first, then from the others. The sum changes by
    // less only when every column is at its minimum.
    static std::vector<int> spread(std::vector<int> widths, const std::vector<Column>& columns, int change);

    // Saved columns (QHeaderView::saveState): their widths are kept at the table's first width, not
    // spread over it, unless together they are wider than it, and none stays below its minimum.
    // Answers whether the state was read.
    bool restore(const QByteArray& state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(const std::vector<int>& widths);
    std::vector<int> widths() const;
    void fit();

    QTableView* table_;
    QWidget* viewport_;
    std::vector<Column> columns_;
    // The widths the columns have at the table's width `baseWidth_` (none yet while negative):
    // every other width is worked out from them, so that a shrink and the growth back cancel out.
    std::vector<int> base_;
    int baseWidth_ = -1;
    bool applying_ = false;
};

}  // namespace zarvo
