#include "ui/mainwindow/FittedColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <numeric>

namespace zarvo {

namespace {

void resizedByUs(QHeaderView* header) {
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
}

// Shares `change` among the chosen columns in proportion to their widths, none going below its
// minimum; answers what of a shrink they could not give.
int share(std::vector<int>& widths, const std::vector<FittedColumns::Column>& columns, int change, bool flexible) {
    int left = change;
    while (left != 0) {
        std::vector<size_t> taking;
        int64_t sum = 0;
        for (size_t i = 0; i < widths.size(); ++i)
            if (columns[i].flexible == flexible && (left > 0 || widths[i] > columns[i].minimum)) {
                taking.push_back(i);
                sum += std::max(widths[i], 1);
            }
        if (taking.empty()) break;
        const int round = left;
        for (size_t n = 0; n < taking.size() && left != 0; ++n) {
            const size_t i = taking[n];
            // The last one takes what rounding left over; each at least one pixel, so it ends.
            int part = n + 1 == taking.size() ? left
                                              : static_cast<int>(int64_t(round) * std::max(widths[i], 1) / sum);
            if (part == 0) part = left > 0 ? 1 : -1;
            if (left > 0) part = std::min(part, left);
            else part = std::max({part, left, columns[i].minimum - widths[i]});
            widths[i] += part;
            left -= part;
        }
    }
    return left;
}

}  // namespace

FittedColumns::FittedColumns(QTableView* table, std::vector<Column> columns)
    : QObject(table), table_(table), viewport_(table->viewport()), columns_(std::move(columns)) {
    QHeaderView* header = table->horizontalHeader();
    resizedByUs(header);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport_->installEventFilter(this);
    // The first width the table gets: the starting widths fill it.
    base_ = widths();
    baseWidth_ = std::accumulate(base_.begin(), base_.end(), 0);
    // The header knows one minimum for all columns; each column keeps its own. A width the user
    // sets is the new start.
    connect(header, &QHeaderView::sectionResized, this, [this, header](int column, int, int size) {
        if (applying_ || column < 0 || static_cast<size_t>(column) >= columns_.size()) return;
        if (size < columns_[static_cast<size_t>(column)].minimum) {
            header->resizeSection(column, columns_[static_cast<size_t>(column)].minimum);
            return;
        }
        base_ = widths();
        baseWidth_ = viewport_->width();
    });
}

bool FittedColumns::restore(const QByteArray& state) {
    QHeaderView* header = table_->horizontalHeader();
    applying_ = true;
    const bool read = header->restoreState(state);
    applying_ = false;
    if (!read) return false;
    // Saved states carry the header's own stretching, which would take every change.
    resizedByUs(header);
    base_ = widths();
    for (size_t i = 0; i < base_.size(); ++i) base_[i] = std::max(base_[i], columns_[i].minimum);
    baseWidth_ = -1;
    return true;
}

std::vector<int> FittedColumns::spread(std::vector<int> widths, const std::vector<Column>& columns, int change) {
    const size_t count = std::min(widths.size(), columns.size());
    widths.resize(count);
    if (count == 0) return widths;
    bool anyFlexible = false;
    for (size_t i = 0; i < count; ++i) anyFlexible = anyFlexible || columns[i].flexible;
    if (change >= 0) {
        share(widths, columns, change, anyFlexible);
        return widths;
    }
    share(widths, columns, share(widths, columns, change, true), false);
    return widths;
}

std::vector<int> FittedColumns::widths() const {
    std::vector<int> sizes;
    for (size_t i = 0; i < columns_.size(); ++i)
        sizes.push_back(table_->horizontalHeader()->sectionSize(static_cast<int>(i)));
    return sizes;
}

void FittedColumns::apply(const std::vector<int>& sizes) {
    applying_ = true;
    for (size_t i = 0; i < sizes.size(); ++i) table_->horizontalHeader()->resizeSection(static_cast<int>(i), sizes[i]);
    applying_ = false;
}

void FittedColumns::fit() {
    const int width = viewport_->width();
    if (baseWidth_ < 0) {
        // Saved widths wider than the table now is (a smaller screen, a larger scale or font) are
        // fitted to it; narrower ones stay as the user left them.
        const int saved = std::accumulate(base_.begin(), base_.end(), 0);
        if (saved > width) base_ = spread(base_, columns_, width - saved);
        baseWidth_ = width;
    }
    apply(spread(base_, columns_, width - baseWidth_));
}

bool FittedColumns::eventFilter(QObject* watched, QEvent* event) {
    // The viewport kept, not asked of the table: it still gets events while the table is destroyed.
    if (watched == viewport_ && event->type() == QEvent::Resize) fit();
    return QObject::eventFilter(watched, event);
}

}  // namespace zarvo
