#include "ui/mainwindow/ResultsTableView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

namespace zarvo {

namespace {

// Keypad and AltGr (the group switch) say nothing about what the key means here.
Qt::KeyboardModifiers meaningful(const QKeyEvent& event) {
    return event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

}  // namespace

ResultsTableView::ResultsTableView(QWidget* parent) : QTableView(parent) {}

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

void ResultsTableView::keyPressEvent(QKeyEvent* event) {
    const bool plain = meaningful(*event) == Qt::NoModifier;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: Q_EMIT openRequested(); return;
        case Qt::Key_Escape: Q_EMIT searchFocusRequested(); return;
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
