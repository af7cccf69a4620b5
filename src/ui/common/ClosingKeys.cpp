#include "ui/common/ClosingKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace zarvo::ClosingKeys {

namespace {

// Sees the key presses that the views inside left unhandled, as they pass up to the window.
class Closer : public QObject {
public:
    explicit Closer(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool escape = key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!escape && !key->matches(QKeySequence::Close)) return false;
        window_->close();
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

void install(QWidget* window) { window->installEventFilter(new Closer(window)); }

}  // namespace zarvo::ClosingKeys
