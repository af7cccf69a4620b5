#include "ui/settings/ShortcutRecorder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/quickbar/HotKey.h"

namespace zarvo {

ShortcutRecorder::ShortcutRecorder(QWidget* parent) : QPushButton(parent) {
    setSizePolicy(QSizePolicy::Fixed, sizePolicy().verticalPolicy());
    setMinimumWidth(200);
    connect(this, &QPushButton::clicked, this, &ShortcutRecorder::begin);
    // A click on a title bar's close button, or into another program, never reaches the
    // application: without this the shortcut would stay released and the next combination typed in
    // any of its windows would become the global shortcut.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) finish();
    });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    // The window that set the callback may be gone already.
    onChange_ = nullptr;
    finish();
}

void ShortcutRecorder::refresh() {
    if (recording_) {
        setText(QStringLiteral("Press the new shortcut…"));
        setToolTip(QStringLiteral("Esc keeps the current shortcut"));
    } else {
        setText(QString::fromStdString(HotKey::title()));
        setToolTip(QStringLiteral("Click, then press the keys to use"));
    }
}

void ShortcutRecorder::begin() {
    if (recording_) return;
    recording_ = true;
    refresh();
    HotKey::unregisterShortcut();
    qApp->installEventFilter(this);
}

void ShortcutRecorder::finish() {
    if (!recording_) return;
    qApp->removeEventFilter(this);
    recording_ = false;
    refresh();
    HotKey::registerAgain();
    if (onChange_) onChange_();
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    finish();
    QPushButton::hideEvent(event);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Only the press that the window receives first, not its copies along the parent chain.
            if (watched->isWidgetType() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) finish();
            return false;  // the click still acts
        case QEvent::ShortcutOverride:
            // Keeps the windows' own shortcuts from taking the combination before it is recorded.
            event->accept();
            return true;
        case QEvent::KeyPress:
            if (!watched->isWidgetType()) return false;
            return keyPressed(*static_cast<QKeyEvent*>(event));
        default: return false;
    }
}

bool ShortcutRecorder::keyPressed(const QKeyEvent& event) {
    const int64_t mods = HotKey::carbonMods(event.modifiers());
    const std::optional<int64_t> code = HotKey::keyCode(event);
    if (code == HotKey::escapeKey && (mods & HotKey::allMasks) == 0) {
        finish();
        return true;
    }
    // Modifier keys alone make presses of their own: recording waits for the key they go with.
    if (!code || !HotKey::acceptable(*code, mods)) {
        if (!code && event.key() >= Qt::Key_Shift && event.key() <= Qt::Key_ScrollLock) return true;
        QApplication::beep();
        return true;
    }
    HotKey::setCombo({*code, mods, HotKey::keyName(event)});
    finish();
    return true;
}

}  // namespace zarvo
