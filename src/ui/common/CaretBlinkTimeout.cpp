#include "ui/common/CaretBlinkTimeout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace zarvo {

namespace {

QStyleHints& styleHints() { return *QGuiApplication::styleHints(); }

}  // namespace

CaretBlinkTimeout::CaretBlinkTimeout(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), flashTime_(styleHints().cursorFlashTime()) {
    rest_.setSingleShot(true);
    rest_.setInterval(timeout);
    // Every line edit and text view follows the style's flash time; below 2 ms they stop their
    // blink timer and draw the caret steadily.
    connect(&rest_, &QTimer::timeout, this, [] { styleHints().setCursorFlashTime(0); });
    QCoreApplication::instance()->installEventFilter(this);
    rest_.start();
}

CaretBlinkTimeout::~CaretBlinkTimeout() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    styleHints().setCursorFlashTime(flashTime_);
}

bool CaretBlinkTimeout::blinking() const { return styleHints().cursorFlashTime() == flashTime_ && flashTime_ >= 2; }

bool CaretBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::InputMethod:
        case QEvent::FocusIn: input(); break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretBlinkTimeout::input() {
    // Before the event reaches its widget, so that the widget already blinks at the full period.
    styleHints().setCursorFlashTime(flashTime_);
    rest_.start();
}

}  // namespace zarvo
