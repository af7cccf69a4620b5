#include "ui/common/WindowPlacement.h"

#include <QByteArray>
#include <QCursor>
#include <QDataStream>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <optional>

namespace zarvo::WindowPlacement {

namespace {

// The frame of the last window the window manager has decorated: the best guess for the next.
QMargins& lastFrame() {
    static QMargins margins;
    return margins;
}

// The window's frame when the window manager has drawn one, else the last one seen.
QMargins frameOf(const QWidget* window, bool* known = nullptr) {
    const QWindow* handle = window->windowHandle();
    if (handle && window->isVisible()) {
        const QMargins margins = handle->frameMargins();
        if (!margins.isNull()) {
            lastFrame() = margins;
            if (known) *known = true;
            return margins;
        }
    }
    if (known) *known = false;
    return lastFrame();
}

QRect inside(QRect frame, const QRect& area) {
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    return frame;
}

QSize grown(QSize size, const QMargins& frame) {
    return size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

QSize shrunk(QSize size, const QMargins& frame) {
    return size - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

// A window the user cannot resize stays so.
void resizeClient(QWidget* window, QSize client) {
    if (window->minimumSize() == window->maximumSize()) window->setFixedSize(client);
    else window->resize(client);
}

// Where the frame goes, from its margins and the client size wanted.
using Rule = std::function<QRect(const QMargins& frame, QSize wanted)>;

// Sets the frame; Qt positions a window by its frame's top left corner.
void apply(QWidget* window, const QRect& target, const QMargins& frame) {
    resizeClient(window, shrunk(target.size(), frame));
    window->move(target.topLeft());
}

// Puts the window right once the window manager has framed it, when its frame was only guessed.
class Replacer : public QObject {
public:
    Replacer(QWidget* window, QMargins guessed, Rule rule)
        : QObject(window), window_(window), guessed_(guessed), rule_(std::move(rule)) {
        setObjectName(name());
        window->installEventFilter(this);
    }
    static QString name() { return QStringLiteral("zarvo-window-placement"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || !window_) return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Hide) {
            window_->removeEventFilter(this);
            deleteLater();
        } else if (type == QEvent::Move || type == QEvent::Resize) {
            bool known = false;
            const QMargins frame = frameOf(window_, &known);
            if (known) {
                window_->removeEventFilter(this);
                // The size it has now: it may have been fitted to its content since.
                if (frame != guessed_) apply(window_, rule_(frame, window_->size()), frame);
                deleteLater();
            }
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    QMargins guessed_;
    Rule rule_;
};

// `guess`: the frame expected where the window has none yet, when better known than the last one.
void place(QWidget* window, QSize wanted, const Rule& rule, std::optional<QMargins> guess = std::nullopt) {
    bool known = false;
    QMargins frame = frameOf(window, &known);
    if (!known && guess) frame = *guess;
    apply(window, rule(frame, wanted), frame);
    if (known) return;
    // One correction a window: the latest place asked for.
    for (QObject* earlier : window->findChildren<QObject*>(Replacer::name(), Qt::FindDirectChildrenOnly))
        delete earlier;
    new Replacer(window, frame, rule);
}

}  // namespace

QScreen* screenFor(const QWidget* parent) {
    if (parent && parent->isVisible() && parent->screen()) return parent->screen();
    if (QScreen* pointer = QGuiApplication::screenAt(QCursor::pos())) return pointer;
    return QGuiApplication::primaryScreen();
}

QSize fitted(QSize wanted, const QRect& area, const QMargins& frame) {
    return wanted.boundedTo(shrunk(area.size(), frame).expandedTo(QSize(1, 1)));
}

QRect centredFrame(QSize frameSize, const QRect& over, const QRect& area) {
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveCenter(over.center());
    return inside(frame, area);
}

QRect frameBeside(QSize frameSize, const QRect& main, const QRect& area) {
    constexpr int gap = 8;
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveTop(main.top());
    frame.moveLeft(main.right() + 1 + gap);
    if (frame.right() <= area.right()) return inside(frame, area);
    frame.moveRight(main.left() - 1 - gap);
    if (frame.left() >= area.left()) return inside(frame, area);
    return centredFrame(frameSize, main, area);
}

void centre(QWidget* window, QSize wanted, const QWidget* over) {
    if (!window) return;
    const QWidget* parent = over ? over : (window->parentWidget() ? window->parentWidget()->window() : nullptr);
    const QPointer<QScreen> screen(screenFor(parent));
    if (!screen) return;
    const QPointer<const QWidget> centreOn(parent && parent->isVisible() ? parent : nullptr);
    place(window, wanted, [screen, centreOn](const QMargins& frame, QSize size) {
        const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
        const QSize client = fitted(size, area, frame);
        return centredFrame(grown(client, frame), centreOn ? centreOn->frameGeometry() : area, area);
    });
}

void beside(QWidget* window, QSize wanted, const QWidget* main) {
    if (!window) return;
    if (!main || !main->isVisible()) {
        centre(window, wanted);
        return;
    }
    const QPointer<QScreen> screen(screenFor(main));
    if (!screen) return;
    const QPointer<const QWidget> mainWindow(main);
    place(window, wanted, [screen, mainWindow](const QMargins& frame, QSize size) {
        const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
        const QSize client = fitted(size, area, frame);
        if (!mainWindow) return centredFrame(grown(client, frame), area, area);
        return frameBeside(grown(client, frame), mainWindow->frameGeometry(), area);
    });
}

// The frame that saveGeometry() saw around the client: its two first rectangles.
std::optional<QMargins> savedFrame(const QByteArray& saved) {
    QDataStream in(saved);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, client;
    in >> magic >> major >> minor >> frame >> client;
    if (in.status() != QDataStream::Ok || magic != 0x1D9D0CB || !frame.contains(client)) return std::nullopt;
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

bool restore(QWidget* window, const QByteArray& saved) {
    if (!window || !window->restoreGeometry(saved)) return false;
    // The window manager gives a maximized window its size; placing it by hand would undo that.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return true;
    // Qt puts back where the client area was. A window manager places a window that it has not
    // framed yet by its frame's corner, which would push it down by the title bar at each start:
    // the frame goes above and left of the client instead, its size the one saved with it.
    const QPoint client = window->geometry().topLeft();
    QScreen* at = QGuiApplication::screenAt(client);
    const QPointer<QScreen> screen(at ? at : screenFor());
    if (!screen) return true;
    place(
        window, window->size(),
        [screen, client](const QMargins& frame, QSize size) {
            const QRect area = screen ? screen->availableGeometry() : QRect(client, size);
            const QSize fits = fitted(size, area, frame);
            return inside(QRect(client - QPoint(frame.left(), frame.top()), grown(fits, frame)), area);
        },
        savedFrame(saved));
    return true;
}

void resizeOnScreen(QWidget* window, QSize wanted) {
    if (!window) return;
    QScreen* screen = window->isVisible() && window->screen() ? window->screen() : screenFor(window->parentWidget());
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    apply(window, inside(QRect(window->pos(), grown(fitted(wanted, area, frame), frame)), area), frame);
}

}  // namespace zarvo::WindowPlacement
