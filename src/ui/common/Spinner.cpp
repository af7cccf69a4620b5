/*
 * Draws a ring of spokes whose brightness moves on by one spoke at each timer tick. start() and
 * stop() switch the timer and the visibility together, and step_ keeps its place between runs.
 */
#include "ui/common/Spinner.h"

#include <QPainter>

namespace zarvo {

namespace {
constexpr int spokes = 8;
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(90);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update();
    });
    hide();
}

void Spinner::start() {
    if (!timer_.isActive()) timer_.start();
    show();
}

void Spinner::stop() {
    timer_.stop();
    hide();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::WindowText);
    for (int i = 0; i < spokes; ++i) {
        // Adding spokes keeps the remainder from going negative. At step_ 1, spoke 1 is faintest
        // at 0.15 and spoke 0 brightest at about 0.89.
        colour.setAlphaF(0.15f + 0.85f * float((i + spokes - step_) % spokes) / spokes);
        painter.setPen(QPen(colour, side / 8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, side * 0.22), QPointF(0, side * 0.45));
        painter.rotate(360.0 / spokes);
    }
}

}  // namespace zarvo
