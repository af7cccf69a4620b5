/*
 * Paints the name cell of a result row, adding a sparkles mark after the name of a best guess.
 * Other rows go to the standard delegate unchanged. For a best guess the name is first cut to
 * leave room for the mark, then drawn by the style, and the mark is placed from the width of the
 * cut name.
 */
#include "ui/NameDelegate.h"

#include <QApplication>
#include <QPainter>

#include "ui/Brand.h"
#include "ui/ResultsModel.h"
#include "ui/Sizes.h"
#include "ui/Symbols.h"

namespace zarvo {

NameDelegate::NameDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    const qreal ratio = qApp->devicePixelRatio();
    // A missing symbol leaves a null image, and paint() then draws the name without a mark.
    glyph_ = Brand::brandGlyph(QStringLiteral("sparkles"), Sizes::symbolPixels(12)).value_or(QImage());
    selectedGlyph_ = Symbols::tinted(QStringLiteral("sparkles"), Sizes::symbolPixels(12), ratio, Qt::white);
}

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
    const int room = textRect.width() - badgeGap - badgeWidth - badgeInset;
    // A column narrower than the mark's space would make the room negative, so it is held at zero.
    const QString name = item.fontMetrics.elidedText(item.text, Qt::ElideRight, std::max(0, room));
    item.text = name;
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QImage& mark = selected ? selectedGlyph_ : glyph_;
    if (mark.isNull()) return;
    const QSizeF size = mark.deviceIndependentSize();
    // The style draws the text from its rectangle's left edge plus its own margin.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // The mark follows the name but stops short of the cell's right edge, whichever lies further
    // left.
    const qreal left = std::min<qreal>(textRect.left() + margin + item.fontMetrics.horizontalAdvance(name) + badgeGap,
                                       option.rect.right() - badgeInset - badgeWidth);
    // QRect::center() rounds to whole pixels: a row from y = 0 and 21 high gives 10, and the added
    // half makes it the true middle, 10.5.
    const QRectF place(left + (badgeWidth - size.width()) / 2, option.rect.center().y() - size.height() / 2 + 0.5,
                       size.width(), size.height());
    painter->drawImage(place, mark);
}

}  // namespace zarvo
