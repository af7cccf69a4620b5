/*
 * Colours a checkable button with its parent's highlight while it is checked and returns it to the
 * inherited palette when it is not.
 */
#include "ui/common/ChosenSegment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPalette>

namespace zarvo::ChosenSegment {

namespace {

void paint(QAbstractButton* segment, bool chosen) {
    if (!chosen) {
        // Back to the palette it inherits, which follows the theme.
        segment->setPalette(QPalette());
        return;
    }
    // Read from the parent, since the button's own palette may still hold the highlight from an
    // earlier call.
    QPalette palette = segment->parentWidget() ? segment->parentWidget()->palette() : QApplication::palette(segment);
    palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
    segment->setPalette(palette);
}

}  // namespace

void follow(QAbstractButton* segment) {
    QObject::connect(segment, &QAbstractButton::toggled, segment, [segment](bool chosen) { paint(segment, chosen); });
    // The signal reports changes only, so the present state is painted once here.
    paint(segment, segment->isChecked());
}

}  // namespace zarvo::ChosenSegment
