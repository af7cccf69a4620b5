/*
 * A frameless window that stays on top, draws its own rounded background and passes activation and
 * keys to callbacks set by its owner. Whether a compositor runs is asked once, in the constructor,
 * and decides how the corners are made: painted over transparency, or cut out with a mask on each
 * resize.
 */
#include "ui/QuickPanel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/X11Window.h"

namespace zarvo {

namespace {

// X11's Lock modifier, which Qt keeps out of its own modifiers.
constexpr quint32 capsLockMask = 0x02;

QPainterPath roundedShape(const QRectF& bounds) {
    QPainterPath path;
    path.addRoundedRect(bounds, QuickPanel::cornerRadius, QuickPanel::cornerRadius);
    return path;
}

}  // namespace

QuickPanel::QuickPanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Zarvo"));
    translucent_ = X11Window::compositorRunning();
    // Set before winId() creates the native window, because translucency has to be known when that
    // window is made.
    if (translucent_) setAttribute(Qt::WA_TranslucentBackground);
    winId();  // the hint below goes on the native window before it is first mapped
    X11Window::showOnEveryDesktop(this);
}

bool QuickPanel::isToggleAI(const QKeyEvent& event) {
    // Only these four modifiers count, so a keypad flag does not matter, while Ctrl+Shift+D is no
    // match.
    const Qt::KeyboardModifiers chord =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return event.key() == Qt::Key_D && chord == Qt::ControlModifier && !(event.nativeModifiers() & capsLockMask);
}

bool QuickPanel::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && onActivate) onActivate();
    if (event->type() == QEvent::WindowDeactivate && onDeactivate) onDeactivate();
    return QWidget::event(event);
}

void QuickPanel::keyPressEvent(QKeyEvent* event) {
    // A key whose callback is not set goes on to QWidget like any other.
    if (event->key() == Qt::Key_Escape && onCancel) {
        onCancel();
        return;
    }
    if (isToggleAI(*event) && onToggleAI) {
        onToggleAI();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = palette().color(QPalette::Window);
    if (translucent_) {
        // Source mode overwrites the old pixels with transparency; drawn the usual way, a
        // transparent fill would change nothing. The mode is set back so that the smooth corner
        // edges blend.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        background.setAlphaF(0.94f);
    }
    painter.fillPath(roundedShape(QRectF(rect())), background);
}

void QuickPanel::resizeEvent(QResizeEvent* event) {
    // Without a compositor the corners are cut away instead.
    if (!translucent_) setMask(QRegion(roundedShape(QRectF(rect())).toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

}  // namespace zarvo
