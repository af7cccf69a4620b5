/*
 * Keeps a table's columns filling its width as the table is resized, each with a minimum of its
 * own. Resize events of the viewport reach eventFilter, which takes the current widths, has spread
 * divide the difference in width among them and sets the result through apply. Widths dragged by
 * the user or brought back by restore are the starting point for the next resize, so their
 * proportions are not reset.
 */
#include "ui/mainwindow/UniformColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <numeric>

namespace zarvo {

namespace {

// Leaves every width to the user and to apply: with a stretching section the header would absorb
// the change itself.
void shareWidthsEvenly(QHeaderView* header) {
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
}

}  // namespace

UniformColumns::UniformColumns(QTableView* table, std::vector<int> minimums)
    : QObject(table), table_(table), viewport_(table->viewport()), minimums_(std::move(minimums)) {
    QHeaderView* header = table->horizontalHeader();
    shareWidthsEvenly(header);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport_->installEventFilter(this);
    // The header knows one minimum for all columns; each column keeps its own.
    connect(header, &QHeaderView::sectionResized, this, [this, header](int column, int, int size) {
        // Widths set by apply pass unchecked, as spread already respects the minimums. Raising a
        // width here emits the signal again, but with the minimum itself, so it ends there.
        if (applying_ || column < 0 || static_cast<size_t>(column) >= minimums_.size()) return;
        if (size < minimums_[static_cast<size_t>(column)])
            header->resizeSection(column, minimums_[static_cast<size_t>(column)]);
    });
}

bool UniformColumns::restore(const QByteArray& state) {
    QHeaderView* header = table_->horizontalHeader();
    if (!header->restoreState(state)) return false;
    // Saved states carry the header's own stretching, which would take every change.
    shareWidthsEvenly(header);
    // Restored widths must not be spread as defaults at the next resize. If the state is refused,
    // this stays unset and the defaults still fill the table.
    fitted_ = true;
    return true;
}

std::vector<int> UniformColumns::spread(std::vector<int> widths, const std::vector<int>& minimums, int change) {
    const size_t count = std::min(widths.size(), minimums.size());
    if (count == 0) return widths;
    if (change >= 0) {
        // The remainder goes one pixel each to the first columns: 10 over four columns adds 3, 3,
        // 2 and 2.
        const int share = change / static_cast<int>(count);
        int rest = change % static_cast<int>(count);
        for (size_t i = 0; i < count; ++i) widths[i] += share + (rest-- > 0 ? 1 : 0);
        return widths;
    }
    int owed = -change;
    // Widths 100, 60, 50 with minimums of 50 and a change of -30: the first round takes 15 and 10,
    // the second takes the last 5 from the first column, leaving 80, 50, 50.
    while (owed > 0) {
        std::vector<size_t> giving;
        for (size_t i = 0; i < count; ++i)
            if (widths[i] > minimums[i]) giving.push_back(i);
        // All columns are at their minimums, so the rest of the change is dropped and the
        // horizontal scroll bar covers the excess.
        if (giving.empty()) break;
        // At least one pixel, or 2 owed by three columns would give a share of 0 and the loop
        // would never end.
        const int share = std::max(1, owed / static_cast<int>(giving.size()));
        for (size_t i : giving) {
            const int taken = std::min({share, widths[i] - minimums[i], owed});
            widths[i] -= taken;
            owed -= taken;
            if (owed == 0) break;
        }
    }
    return widths;
}

std::vector<int> UniformColumns::widths() const {
    std::vector<int> sizes;
    for (size_t i = 0; i < minimums_.size(); ++i)
        sizes.push_back(table_->horizontalHeader()->sectionSize(static_cast<int>(i)));
    return sizes;
}

void UniformColumns::apply(const std::vector<int>& sizes) {
    applying_ = true;
    for (size_t i = 0; i < sizes.size(); ++i) table_->horizontalHeader()->resizeSection(static_cast<int>(i), sizes[i]);
    applying_ = false;
}

bool UniformColumns::eventFilter(QObject* watched, QEvent* event) {
    // The viewport kept, not asked of the table: it still gets events while the table is destroyed.
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        const int width = viewport_->width();
        std::vector<int> sizes = widths();
        if (!fitted_) {
            // The first width the table gets: the default widths fill it.
            fitted_ = true;
            apply(spread(sizes, minimums_, width - std::accumulate(sizes.begin(), sizes.end(), 0)));
        } else if (lastWidth_ >= 0 && width != lastWidth_) {
            apply(spread(sizes, minimums_, width - lastWidth_));
        }
        // Remembered after every resize, so the next one spreads only the difference.
        lastWidth_ = width;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zarvo
