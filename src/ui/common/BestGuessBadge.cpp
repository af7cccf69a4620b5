/*
 * Draws the sparkles mark after a name for callers that measure the name themselves. Both versions
 * of the glyph are made once in the constructor, and paint() picks one by selection, drawing
 * nothing if it is null.
 */
#include "ui/common/BestGuessBadge.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

#include "ui/common/Brand.h"
#include "ui/common/Sizes.h"
#include "ui/common/Symbols.h"

namespace zarvo {

BestGuessBadge::BestGuessBadge(qreal points, int gap, int width)
    : gap_(gap),
      width_(width),
      glyph_(Brand::brandGlyph(QStringLiteral("sparkles"), Sizes::symbolPixels(points)).value_or(QImage())),
      selectedGlyph_(Symbols::tinted(QStringLiteral("sparkles"), Sizes::symbolPixels(points), qApp->devicePixelRatio(),
                                     Qt::white)) {}

void BestGuessBadge::paint(QPainter& painter, qreal nameEnd, qreal limit, qreal centre, bool selected) const {
    const QImage& mark = selected ? selectedGlyph_ : glyph_;
    if (mark.isNull()) return;
    const QSizeF size = mark.deviceIndependentSize();
    // With a gap of 4, a width of 16 and a limit of 200, a name ending at 100 puts the box at 104,
    // one ending at 190 at 184.
    const qreal left = std::min(nameEnd + gap_, limit - width_);
    painter.drawImage(
        QRectF(left + (width_ - size.width()) / 2, centre - size.height() / 2, size.width(), size.height()), mark);
}

}  // namespace zarvo
