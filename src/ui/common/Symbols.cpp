/*
 * Draws SVG symbols from the program's resources into images and recolours them. rendered() makes
 * the artwork in device pixels; draw() and tinted() then keep only its shape, while twoTone()
 * turns its brightness into a mix of two colours. A null image from rendered() is passed on as it
 * is, and the device pixel ratio is set only once the pixels are done.
 */
#include "ui/common/Symbols.h"

#include <QBrush>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stands outside
// zarvo::Symbols.
static void initSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace zarvo::Symbols {

namespace {

QString resourcePath(const QString& name) {
    // Runs once, before the first path is handed out; exists() comes through here too, so no
    // lookup precedes the loading.
    static const bool loaded = [] {
        initSymbolResources();
        return true;
    }();
    (void)loaded;
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

}  // namespace

bool exists(const QString& name) { return !name.isEmpty() && QFile::exists(resourcePath(name)); }

namespace {

// The artwork as drawn, at the size and ratio; null when it is missing.
QImage rendered(const QString& name, qreal pointSize, qreal devicePixelRatio) {
    if (!exists(name) || pointSize <= 0) return {};
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid()) return {};
    // Artwork without a size counts as square, which also keeps the division below from meeting a
    // zero height.
    const QSizeF natural = renderer.defaultSize().isEmpty() ? QSizeF(1, 1) : QSizeF(renderer.defaultSize());
    // The height is given and the width follows: 24 x 12 artwork at 16 becomes 32 x 16, or 64 x 32
    // pixels at ratio 2.
    const QSizeF logical(pointSize * natural.width() / natural.height(), pointSize);
    const QSize pixels(std::max(1, int(std::lround(logical.width() * devicePixelRatio))),
                       std::max(1, int(std::lround(logical.height() * devicePixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    painter.end();
    return image;
}

}  // namespace

QImage draw(const QString& name, qreal pointSize, qreal devicePixelRatio, const QBrush& brush) {
    QImage image = rendered(name, pointSize, devicePixelRatio);
    if (image.isNull()) return image;
    QPainter painter(&image);
    // Only the shape stays: the artwork's own colours give way to the brush.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The image has no ratio yet, so a gradient with logical coordinates is measured in image
    // pixels here.
    painter.fillRect(image.rect(), brush);
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QImage twoTone(const QString& name, qreal pointSize, qreal devicePixelRatio, const QColor& body, const QColor& detail) {
    QImage image = rendered(name, pointSize, devicePixelRatio);
    if (image.isNull()) return image;
    // Brightness must be read without premultiplied alpha, or the soft outer edges would seem
    // darker and lean towards the body colour.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0) continue;
            // Edges between body and detail are grey: they mix the two colours.
            const double light = qGray(pixel) / 255.0;
            // Black gives a and white gives b: from 200 to 100 at grey 51, light is 0.2 and the
            // result 180.
            auto mix = [light](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * light)); };
            line[x] = qRgba(mix(body.red(), detail.red()), mix(body.green(), detail.green()),
                            mix(body.blue(), detail.blue()), alpha);
        }
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QImage tinted(const QString& name, qreal pointSize, qreal devicePixelRatio, const QColor& colour) {
    return draw(name, pointSize, devicePixelRatio, QBrush(colour));
}

}  // namespace zarvo::Symbols
