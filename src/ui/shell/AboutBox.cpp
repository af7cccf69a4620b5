/*
 * Builds the whole dialog in the constructor as one centred column of glyph, name, version and
 * summary. The views and the layout are children of the dialog, which deletes them, so the stored
 * pointers need no clean-up.
 */
#include "ui/shell/AboutBox.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/common/Brand.h"
#include "ui/common/Sizes.h"
#include "ui/common/TextColours.h"

namespace zarvo {

namespace {

QLabel* centred(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    // Left to itself, QLabel guesses the format and would render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Zarvo"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(32, 24, 32, 24);
    stack->setSpacing(6);
    // The dialog follows its text, so nothing is ever cut off.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    // Made before the glyph is looked up, so glyph() is non-null even when no image comes back.
    glyph_ = new ColourImageView(this);
    if (const auto image = Brand::brandGlyph(QStringLiteral("magnifyingglass"), Sizes::symbolPixels(48)))
        glyph_->setImage(*image);
    stack->addWidget(glyph_, 0, Qt::AlignHCenter);
    // Comes on top of the layout's own spacing: 6 + 6 leaves 12 pixels above the name.
    stack->addSpacing(6);

    name_ = centred(QStringLiteral("Zarvo"), Sizes::systemFont(18, QFont::Bold), this);
    stack->addWidget(name_);
    // ZARVO_VERSION must expand to a string literal, since QStringLiteral works at compile time.
    version_ = centred(QStringLiteral("Version ") + QStringLiteral(ZARVO_VERSION), Sizes::systemFont(11), this);
    setSecondaryText(version_);
    stack->addWidget(version_);
    stack->addSpacing(8);
    summary_ = centred(QString::fromUtf8(summary), Sizes::systemFont(12), this);
    stack->addWidget(summary_);

    // Wide enough for the title bar to show the whole title beside its buttons as well.
    stack->addStrut(QFontMetrics(Sizes::systemFont(13, QFont::Bold)).horizontalAdvance(windowTitle()) + 120);
}

}  // namespace zarvo
