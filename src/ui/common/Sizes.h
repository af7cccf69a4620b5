#pragma once
// Sizes given for a 13-point body text, scaled to the platform's default font.

#include <QApplication>
#include <QFont>

namespace zarvo::Sizes {

inline QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(base * points / 13.0);
    font.setWeight(weight);
    return font;
}

// A symbol size in logical pixels for a size given in points beside 13-point text.
inline qreal symbolPixels(qreal points) {
    const QFont font = QApplication::font();
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    // Points of the default font to pixels at 96 dpi, then scaled like the fonts.
    return points * (base * 96.0 / 72.0) / 13.0;
}

}  // namespace zarvo::Sizes
