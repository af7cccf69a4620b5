/*
 * Draws cells without the best-guess role through the base class; for the others it shortens the
 * text, lets the style draw the cell, and then paints the mark where that text ends.
 */
#include "ui/mainwindow/NameDelegate.h"

#include <QApplication>
#include <QPainter>

#include "ui/mainwindow/ResultsModel.h"

namespace zarvo {

namespace {

// The mark keeps this far inside the cell's right edge.
constexpr int badgeInset = 2;

}  // namespace

NameDelegate::NameDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void NameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!index.data(ResultsModel::bestGuessRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    const int room = textRect.width() - badge_.room() - badgeInset;
    // Shortened here rather than by the style, because the width of this exact string places the
    // mark below. With a text width of 200 and a badge room of 18, 180 are left; a very narrow
    // cell is held at 0.
    const QString name = item.fontMetrics.elidedText(item.text, Qt::ElideRight, std::max(0, room));
    item.text = name;
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    // The style draws the text from its rectangle's left edge plus its own margin.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    badge_.paint(*painter, textRect.left() + margin + item.fontMetrics.horizontalAdvance(name),
                 option.rect.right() - badgeInset, option.rect.center().y() + 0.5,
                 option.state & QStyle::State_Selected);
}

}  // namespace zarvo
