/*
 * Draws a rounded toggle button by hand, with a symbol before the title when it is a brand pill.
 * The size hint and the painting measure the title with the same font and use the same padding and
 * gap, so a change to one must be made in the other. The checked state picks the fill, the text
 * colour and the font weight.
 */
#include "ui/common/PillButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/Brand.h"
#include "ui/common/Sizes.h"
#include "ui/common/Symbols.h"

namespace zarvo {

namespace {

// Half a pixel is taken off each side when painting, so the shape is 23 high and a radius of 11
// makes the ends almost half circles.
constexpr int pillHeight = 24, padding = 10, radius = 11, imageGap = 4;
constexpr qreal imagePoints = 11;

}  // namespace

PillButton::PillButton(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    setFlat(true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);  // the field keeps the keyboard
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The title turns semi-bold when checked and so needs another width; the layout has to ask for
    // the size again.
    connect(this, &QPushButton::toggled, this, [this] { updateGeometry(); });
}

void PillButton::setBrand(bool brand) {
    brand_ = brand;
    updateGeometry();
    update();
}

QColor PillButton::tint() const {
    if (isChecked()) return Qt::white;
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    return secondary;
}

QFont PillButton::titleFont() const { return Sizes::systemFont(13, isChecked() ? QFont::DemiBold : QFont::Normal); }

// A plain pill whose title is 40 wide asks for 40 + 2 * 10 = 60; a brand pill adds the symbol and
// the gap of 4.
QSize PillButton::sizeHint() const {
    int width = QFontMetrics(titleFont()).horizontalAdvance(text());
    if (brand_) width += int(Sizes::symbolPixels(imagePoints)) + imageGap;
    return {width + 2 * padding, pillHeight};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the antialiased edge inside the widget, where it is not cut off.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    if (isChecked() && brand_) {
        painter.fillPath(shape, Brand::gradient(bounds));
    } else if (isChecked()) {
        painter.fillPath(shape, palette().color(QPalette::Highlight));
    } else {
        QColor faint = palette().color(QPalette::WindowText);
        faint.setAlphaF(0.08f);
        painter.fillPath(shape, faint);
    }

    const QColor colour = tint();
    const QFont font = titleFont();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    qreal x = padding;
    if (brand_) {
        const qreal pixels = Sizes::symbolPixels(imagePoints);
        const QImage image = Symbols::tinted(QStringLiteral("sparkles"), pixels, devicePixelRatioF(), colour);
        // Without an image the title still starts after the symbol's place, which the size hint
        // has counted.
        if (!image.isNull()) painter.drawImage(QPointF(x, (pillHeight - pixels) / 2.0), image);
        x += pixels + imageGap;
    }
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(x, 0, textWidth + 1, pillHeight), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace zarvo
