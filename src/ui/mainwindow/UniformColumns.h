#pragma once
// A table's columns share every change of the table's width equally, none below its own minimum;
// when the minimums do not fit, the table scrolls sideways. Widths the user sets stay as set.

#include <QObject>
#include <vector>

class QByteArray;
class QTableView;
class QWidget;

namespace zarvo {

class UniformColumns : public QObject {
    Q_OBJECT
public:
    // `minimums` by logical column; the columns start at the header's widths.
    UniformColumns(QTableView* table, std::vector<int> minimums);

    // The widths after the table grew (or shrank, when negative) by `change`: shared equally, a
    // column at its minimum giving its share of a shrink to the others. The sum changes by less
    // only when every column is at its minimum.
    static std::vector<int> spread(std::vector<int> widths, const std::vector<int>& minimums, int change);

    // Saved columns (QHeaderView::saveState): their widths are kept at the table's first width, not
    // fitted to it. Answers whether the state was read.
    bool restore(const QByteArray& state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(const std::vector<int>& widths);
    std::vector<int> widths() const;

    QTableView* table_;
    QWidget* viewport_;
    std::vector<int> minimums_;
    int lastWidth_ = -1;
    bool fitted_ = false;
    bool applying_ = false;
};

}  // namespace zarvo
