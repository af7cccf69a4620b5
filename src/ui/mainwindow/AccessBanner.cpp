/*
 * Lays out a lock image, a wrapping text and a button in one row, over a rounded tint painted
 * behind them. The button does nothing by itself here: a caller reaches it through rescan() to
 * connect its click.
 */
#include "ui/mainwindow/AccessBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <cstdlib>

#include "platform/DeveloperSwitches.h"
#include "ui/common/Brand.h"
#include "ui/common/Sizes.h"
#include "ui/common/Symbols.h"

namespace zarvo {

AccessBanner::AccessBanner(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* lock = new ColourImageView(this);
    lock->setFixedSize(16, 16);
    lock->setImage(Symbols::tinted(QStringLiteral("lock.fill"), 16, devicePixelRatioF(), QColor(255, 149, 0)));
    row->addWidget(lock, 0, Qt::AlignVCenter);
    label_ = new QLabel(QString::fromUtf8(text), this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setFont(Sizes::systemFont(12));
    // Ignored drops the text's own width from the layout, so the long sentence wraps into whatever
    // the lock and the button leave instead of forcing the window wider.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    rescan_ = new QPushButton(QStringLiteral("Rescan"), this);
    rescan_->setFont(Sizes::systemFont(11));
    rescan_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(rescan_, 0, Qt::AlignVCenter);
}

bool AccessBanner::wanted() { return DeveloperSwitches::current().showBanner; }

void AccessBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor yellow(255, 204, 0);
    // Mostly transparent, so the parent's background shows through the tint.
    yellow.setAlphaF(0.16f);
    // The default pen would draw a thin black outline around the shape.
    painter.setPen(Qt::NoPen);
    painter.setBrush(yellow);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace zarvo
