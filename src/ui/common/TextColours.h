#pragma once
// The muted text colours of notes and explanations, taken from the widget's own palette so that
// they follow a dark theme.

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace zarvo {

inline QColor secondaryColour(QColor text, bool tertiary = false) {
    text.setAlphaF(tertiary ? 0.35f : 0.6f);
    return text;
}

inline void setSecondaryText(QWidget* label, bool tertiary = false) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColour(palette.color(QPalette::WindowText), tertiary));
    label->setPalette(palette);
}

inline void setTextColour(QWidget* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace zarvo
