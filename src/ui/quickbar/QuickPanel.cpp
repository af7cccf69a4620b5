#include "ui/quickbar/QuickPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "ui/common/X11Window.h"

namespace zarvo {

namespace {

// X11's Lock modifier, which Qt keeps out of its own modifiers.
constexpr quint32 capsLockMask = 0x02;

constexpr float edgeStrength = 0.45f;

QPainterPath roundedShape(const QRectF& bounds) {
    QPainterPath path;
    path.addRoundedRect(bounds, QuickPanel::cornerRadius, QuickPanel::cornerRadius);
    return path;
}

}  // namespace

QuickPanel::QuickPanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Zarvo"));
    translucent_ = X11Window::compositorRunning();
    if (translucent_) setAttribute(Qt::WA_TranslucentBackground);
    winId();  // the hint below goes on the native window before it is first mapped
    X11Window::showOnEveryDesktop(this);
}

bool QuickPanel::isToggleAI(const QKeyEvent& event) {
    const Qt::KeyboardModifiers chord =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return event.key() == Qt::Key_D && chord == Qt::ControlModifier && !(event.nativeModifiers() & capsLockMask);
}

bool QuickPanel::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && onActivate) onActivate();
    if (event->type() == QEvent::WindowDeactivate && onDeactivate) onDeactivate();
    return QWidget::event(event);
}

bool QuickPanel::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    switch (X11Window::focusChange(eventType, message)) {
        case X11Window::Focus::grabbed:
            // A grab moves no focus. The end of the shortcut's own hold of the keyboard would tell Qt
            // that the bar, hidden meanwhile, has the focus again, and Qt would miss the next real
            // activation.
            return true;
        case X11Window::Focus::gained:
            QMetaObject::invokeMethod(this, &QuickPanel::catchUpActivation, Qt::QueuedConnection);
            break;
        case X11Window::Focus::unrelated: break;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void QuickPanel::catchUpActivation() {
    // Shown again soon after it was hidden, the window never stopped being Qt's focus window (Qt
    // waits a moment after losing the focus in case it comes back), so the focus coming back
    // changes nothing there and the widgets, deactivated by the hiding, are never told.
    if (isVisible() && windowHandle() && QGuiApplication::focusWindow() == windowHandle() && !isActiveWindow())
        QApplication::setActiveWindow(this);
}

void QuickPanel::keyPressEvent(QKeyEvent* event) {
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
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        background.setAlphaF(0.94f);
    }
    painter.fillPath(roundedShape(QRectF(rect())), background);
    // An edge in a mid tone between the bar's text and its fill, which stands out from a light
    // window behind the bar as well as from a dark one.
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(edgeStrength);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
}

void QuickPanel::showEvent(QShowEvent* event) {
    // Before each mapping: the window manager forgets the states of a window it let go.
    X11Window::keepOffTaskbar(this);
    QWidget::showEvent(event);
}

void QuickPanel::resizeEvent(QResizeEvent* event) {
    // Without a compositor the corners are cut away instead.
    if (!translucent_) setMask(QRegion(roundedShape(QRectF(rect())).toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

}  // namespace zarvo
