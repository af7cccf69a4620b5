/*
 * Builds a two-segment switch from two checkable tool buttons in an exclusive button group, whose
 * ids 0 and 1 are the segment numbers used throughout. A click travels from the group to the
 * activated signal, while a selection set in code only moves the checked state. A gradient pill
 * lies over the second button but outside the row layout, so each resize places it by hand; it
 * starts hidden.
 */
#include "ui/mainwindow/ModeControl.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/ChosenSegment.h"
#include "ui/common/Sizes.h"
#include "ui/common/Symbols.h"

namespace zarvo {

namespace {

// Builds one checkable segment with its symbol in two tints, taken from the parent's palette at
// this moment. QIcon shows the On pixmap while the button is checked, so the symbol takes the
// highlighted text colour without any code run on selection.
QToolButton* makeSegment(const QString& title, const QString& symbol, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setToolTip(tip);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFixedWidth(ModeControl::segmentWidth);
    button->setFont(Sizes::systemFont(13));
    const qreal side = Sizes::symbolPixels(13);
    const QPalette& palette = parent->palette();
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(
                       Symbols::tinted(symbol, side, parent->devicePixelRatioF(), palette.color(QPalette::ButtonText))),
                   QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(Symbols::tinted(symbol, side, parent->devicePixelRatioF(),
                                                      palette.color(QPalette::HighlightedText))),
                   QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    button->setIconSize(QSize(int(side), int(side)));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    ChosenSegment::follow(button);
    return button;
}

}  // namespace

BrandSegment::BrandSegment(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    icon_ = new ColourImageView(this);
    icon_->setImage(
        Symbols::tinted(QStringLiteral("sparkles"), Sizes::symbolPixels(15), devicePixelRatioF(), Qt::white));
    label_ = new QLabel(QStringLiteral("AI"), this);
    label_->setFont(Sizes::systemFont(15, QFont::Medium));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(palette);
    row->addStretch();
    row->addWidget(icon_);
    row->addWidget(label_);
    row->addStretch();
}

void BrandSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QPainterPath pill;
    // Half the height as the radius makes each end a half circle: a height of 28 gives a radius of
    // 14.
    pill.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(pill, Brand::gradient(area));
}

ModeControl::ModeControl(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    standard_ = makeSegment(QStringLiteral("Standard"), QStringLiteral("magnifyingglass"),
                            QStringLiteral("Search names as you type. When few names match, Zarvo also reads what "
                                           "you typed as a description."),
                            this);
    ai_ = makeSegment(QStringLiteral("AI"), QStringLiteral("sparkles"),
                      QStringLiteral("Describe the file, then press Return. A language model on this computer adds "
                                     "other words for yours. Slower. (Ctrl-D)"),
                      this);
    row->addWidget(standard_);
    row->addWidget(ai_);
    group_.setExclusive(true);
    group_.addButton(standard_, 0);
    group_.addButton(ai_, 1);
    standard_->setChecked(true);
    // Created after the buttons, so it stacks above them, and kept out of the row, which would
    // otherwise give it a third place beside them.
    overlay_ = new BrandSegment(this);
    overlay_->hide();
    // The group emits idClicked for clicks, not for setChecked. A click on the segment already
    // chosen is reported too, so a receiver can't take the signal as proof of a change.
    connect(&group_, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT activated(id); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

// With no button checked the group answers -1, which counts as segment 0.
int ModeControl::selectedSegment() const { return group_.checkedId() == 1 ? 1 : 0; }

// Any number but 1 selects the first segment. The exclusive group unchecks the other button.
void ModeControl::setSelectedSegment(int segment) { (segment == 1 ? ai_ : standard_)->setChecked(true); }

void ModeControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // From the control's horizontal centre to its trailing edge: exactly the AI segment.
    overlay_->setGeometry(width() / 2, 0, width() - width() / 2, height());
}

}  // namespace zarvo
