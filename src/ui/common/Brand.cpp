/*
 * Paints symbols with the brand gradient, as single glyphs, an application icon and an outlined
 * panel symbol, and shows such images in a widget. Gradients are laid out in device pixels, the
 * point size times the pixel ratio, and the widget divides by the ratio again to get its logical
 * size.
 */
#include "ui/common/Brand.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "ui/common/Symbols.h"

namespace zarvo::Brand {

QLinearGradient gradient(const QRectF& rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, startColour());
    gradient.setColorAt(1, endColour());
    return gradient;
}

std::optional<QImage> brandGlyph(const QString& symbol, qreal pointSize) {
    if (!Symbols::exists(symbol)) return std::nullopt;
    // Without an application object there is no screen ratio to ask for, so 1 is used.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // At 12 points and a ratio of 2 the area is 24 by 24, so the gradient runs across the whole
    // glyph and not just a quarter of it.
    const QRectF area(0, 0, pointSize * ratio, pointSize * ratio);
    QImage image = Symbols::draw(symbol, pointSize, ratio, QBrush(gradient(area)));
    if (image.isNull()) return std::nullopt;
    return image;
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QRectF area(0, 0, side, side);
        // Each size is drawn afresh with a gradient of its own length, so small icons show both
        // colours too.
        icon.addPixmap(QPixmap::fromImage(Symbols::draw(QStringLiteral("magnifyingglass"), side, 1.0, QBrush(gradient(area)))));
    }
    return icon;
}

QImage panelSymbol(qreal pointSize, qreal devicePixelRatio) {
    const QString symbol = QStringLiteral("magnifyingglass");
    const QRectF area(0, 0, pointSize * devicePixelRatio, pointSize * devicePixelRatio);
    const QImage glyph = Symbols::draw(symbol, pointSize, devicePixelRatio, QBrush(gradient(area)));
    const QImage shape = Symbols::tinted(symbol, pointSize, devicePixelRatio, QColor(24, 22, 32));
    // If only the outline's shape is missing, the plain glyph is returned; if the glyph is
    // missing, the result is a null image.
    if (glyph.isNull() || shape.isNull()) return glyph;
    QImage symbolImage(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    symbolImage.fill(Qt::transparent);
    QPainter painter(&symbolImage);
    // The outline: the shape shifted a logical pixel every way, under the glyph itself.
    const qreal edge = std::max<qreal>(1.0, devicePixelRatio);
    // Eight shifted copies, the unshifted one being left out. At a ratio of 2 each shift is 2
    // device pixels.
    for (const qreal dx : {-edge, 0.0, edge})
        for (const qreal dy : {-edge, 0.0, edge})
            if (dx != 0 || dy != 0) painter.drawImage(QRectF(QPointF(dx, dy), QSizeF(shape.size())), shape);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(glyph.size())), glyph);
    painter.end();
    // Set only after painting: a ratio set earlier would scale the painter, and the sizes above
    // are already in device pixels.
    symbolImage.setDevicePixelRatio(devicePixelRatio);
    return symbolImage;
}

}  // namespace zarvo::Brand

namespace zarvo {

ColourImageView::ColourImageView(QWidget* parent) : QWidget(parent) {}

void ColourImageView::setImage(const QImage& image) {
    image_ = image;
    // The new image may change sizeHint(), so the layout is told; update() repaints even when the
    // size stays the same.
    updateGeometry();
    update();
}

QSize ColourImageView::sizeHint() const {
    if (image_.isNull()) return {0, 0};
    // An image 48 pixels wide at a ratio of 2 asks for 24.
    return (QSizeF(image_.size()) / image_.devicePixelRatio()).toSize();
}

void ColourImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    const QSizeF size = QSizeF(image_.size()) / image_.devicePixelRatio();
    const QPointF at((width() - size.width()) / 2, (height() - size.height()) / 2);
    painter.drawImage(QRectF(at, size), image_);
}

}  // namespace zarvo
