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

// Takes up to `owed` from the chosen columns above their minimums, equally; answers what is left.
int take(std::vector<int>& widths, const std::vector<FittedColumns::Column>& columns, int owed, bool flexible) {
    while (owed > 0) {
        std::vector<size_t> giving;
        for (size_t i = 0; i < widths.size(); ++i)
            if (columns[i].flexible == flexible && widths[i] > columns[i].minimum) giving.push_back(i);
        if (giving.empty()) break;
        const int share = std::max(1, owed / static_cast<int>(giving.size()));
        for (size_t i : giving) {
            const int taken = std::min({share, widths[i] - columns[i].minimum, owed});
            widths[i] -= taken;
            owed -= taken;
            if (owed == 0) break;
        }
    }
    return owed;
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
    if (change >= 0) {
        std::vector<size_t> taking;
        for (size_t i = 0; i < count; ++i)
            if (columns[i].flexible) taking.push_back(i);
        if (taking.empty())
            for (size_t i = 0; i < count; ++i) taking.push_back(i);
        const int share = change / static_cast<int>(taking.size());
        int rest = change % static_cast<int>(taking.size());
        for (size_t i : taking) widths[i] += share + (rest-- > 0 ? 1 : 0);
        return widths;
    }
    take(widths, columns, take(widths, columns, -change, true), false);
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
    if (baseWidth_ < 0) baseWidth_ = width;
    apply(spread(base_, columns_, width - baseWidth_));
}

bool FittedColumns::eventFilter(QObject* watched, QEvent* event) {
    // The viewport kept, not asked of the table: it still gets events while the table is destroyed.
    if (watched == viewport_ && event->type() == QEvent::Resize) fit();
    return QObject::eventFilter(watched, event);
}

}  // namespace zarvo
