#include "ui/mainwindow/ResultsTableView.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QScrollBar>
#include <QFocusEvent>
#include <QKeyEvent>
#include <algorithm>

namespace zarvo {

namespace {

// Keypad and AltGr (the group switch) say nothing about what the key means here.
Qt::KeyboardModifiers meaningful(const QKeyEvent& event) {
    return event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

bool movesBetweenRows(int key) {
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: return true;
        default: return false;
    }
}

}  // namespace

ResultsTableView::ResultsTableView(QWidget* parent) : QTableView(parent) {
    // One stop of the window's Tab order, not a walk through its cells.
    setTabKeyNavigation(false);
}

QModelIndex ResultsTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // A list of files: Home and End go to its first and last row, not along the row.
    if ((action == MoveHome || action == MoveEnd) && model() && model()->rowCount() > 0) {
        const int column = std::max(currentIndex().column(), 0);
        return model()->index(action == MoveHome ? 0 : model()->rowCount() - 1, column);
    }
    return QTableView::moveCursor(action, modifiers);
}

void ResultsTableView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // Come in by Tab, the frame has a selected row under it, the one Return opens.
    const bool tabbed = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (tabbed && selectionModel() && !selectionModel()->hasSelection())
        selectOnly(std::max(currentIndex().row(), 0));
}

bool ResultsTableView::typesIntoSearch(const QKeyEvent& event) {
    if (meaningful(event) & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event.text();
    if (text.isEmpty()) return false;
    const char32_t first = text.at(0).isHighSurrogate() && text.size() > 1
                               ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                               : text.at(0).unicode();
    return first >= 0x20 && first != 0x7F;
}

void ResultsTableView::selectOnly(int row) {
    if (!model() || row < 0 || row >= model()->rowCount()) return;
    const QModelIndex cell = model()->index(row, 0);
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::optional<ResultsTableView::RowPlace> ResultsTableView::restingRow() const {
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    int row = viewport()->rect().contains(pointer) ? rowAt(pointer.y()) : -1;
    if (row < 0 && verticalScrollBar()->value() > 0) row = rowAt(0);
    if (row < 0) return std::nullopt;
    return RowPlace{row, rowViewportPosition(row)};
}

void ResultsTableView::showRowAt(int row, int y) {
    // The scroll range follows the new rows only once they are laid out.
    executeDelayedItemsLayout();
    const int off = rowViewportPosition(row) - y;
    const int step = verticalScrollMode() == ScrollPerItem ? std::max(rowHeight(row), 1) : 1;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + off / step);
}

void ResultsTableView::setScrolled(int value) {
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(value);
}

void ResultsTableView::keyPressEvent(QKeyEvent* event) {
    // Ctrl would move the frame alone, away from the selected row that Return opens.
    if (movesBetweenRows(event->key()) && (meaningful(*event) & Qt::ControlModifier)) {
        QKeyEvent moved(event->type(), event->key(), event->modifiers() & ~Qt::ControlModifier, event->text(),
                        event->isAutoRepeat(), ushort(event->count()));
        keyPressEvent(&moved);
        event->setAccepted(moved.isAccepted());
        return;
    }
    const bool plain = meaningful(*event) == Qt::NoModifier;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: Q_EMIT openRequested(); return;
        case Qt::Key_Escape: Q_EMIT escapePressed(); return;
        case Qt::Key_F10:
            // The desktop's other key for the context menu.
            if (meaningful(*event) == Qt::ShiftModifier) {
                const QPoint at = visualRect(currentIndex()).center();
                QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
                contextMenuEvent(&menu);
                return;
            }
            break;
        case Qt::Key_Space:
            if (plain) {
                Q_EMIT previewToggled();
                return;
            }
            break;
        case Qt::Key_Up: {
            const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
            if (plain && (rows.isEmpty() || currentIndex().row() == 0)) {
                Q_EMIT searchFocusRequested();
                return;
            }
            break;
        }
        default: break;
    }
    if (typesIntoSearch(*event)) {
        Q_EMIT typed(event->text());
        return;
    }
    QTableView::keyPressEvent(event);
}

void ResultsTableView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos().y());
    if (row >= 0 && !selectionModel()->isRowSelected(row, QModelIndex())) selectOnly(row);
    Q_EMIT menuRequested(event->pos());
}

}  // namespace zarvo
