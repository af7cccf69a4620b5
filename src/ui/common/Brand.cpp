#include "ui/common/Brand.h"

#include <QGuiApplication>
#include <QPainter>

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
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QRectF area(0, 0, pointSize * ratio, pointSize * ratio);
    QImage image = Symbols::draw(symbol, pointSize, ratio, QBrush(gradient(area)));
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace zarvo::Brand

namespace zarvo {

ColourImageView::ColourImageView(QWidget* parent) : QWidget(parent) {}

void ColourImageView::setImage(const QImage& image) {
    image_ = image;
    updateGeometry();
    update();
}

QSize ColourImageView::sizeHint() const {
    if (image_.isNull()) return {0, 0};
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
