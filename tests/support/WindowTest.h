#pragma once
// For window tests: one QApplication for the test program (offscreen unless a platform is set), a
// model of the test's own whose main queue runs on Qt's loop, and waiting while the loop runs.

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <QElapsedTimer>
#include <QFont>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Timers.h"
#include "support/TestSupport.h"

namespace zarvo::test {

inline QString desktopIconTheme() { return QStringLiteral("Adwaita"); }

inline QApplication& application() {
    static QApplication* const app = [] {
        if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "zarvo-window-tests";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        // The icons a desktop shows (the test dependencies install its theme), where a desktop
        // looks for them.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() +
                                   QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                             QStringLiteral("icons"), QStandardPaths::LocateDirectory));
        QIcon::setThemeName(desktopIconTheme());
        return made;
    }();
    return *app;
}

// Runs Qt's loop until `done` answers true or the time passes; answers `done()`.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

// Runs Qt's loop for a while.
inline void spin(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Saves the picture as <build folder>/screenshots/<name>.png.
inline bool saveScreenshot(const QImage& shot, const QString& name) {
    const QString folder = QString::fromStdString(zarvo::test::binaryDir().string()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Shows the window, waits until the X server shows it, and saves what the screen holds of it.
inline QImage screenshot(QWidget* window, const QString& name) {
    window->show();
    window->raise();
    waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    spin(std::chrono::milliseconds(400));
    QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    if (!saveScreenshot(shot, name)) return {};
    return shot;
}

// What the view's delegate paints for a row, unselected, on a transparent picture of `size`.
inline QImage paintedRow(QAbstractItemView* view, int row, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = image.rect();
    option.state &= ~QStyle::State_Selected;
    view->itemDelegate()->paint(&painter, option, view->model()->index(row, 0));
    return image;
}

// The application's font `factor` times its size for a scope, as a desktop set to larger text
// gives it; windows made meanwhile take it.
class ScaledFont {
public:
    explicit ScaledFont(qreal factor) : previous_(QApplication::font()) {
        QFont larger = previous_;
        larger.setPointSizeF((previous_.pointSizeF() > 0 ? previous_.pointSizeF() : 10.0) * factor);
        QApplication::setFont(larger);
    }
    ~ScaledFont() { QApplication::setFont(previous_); }
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;

private:
    QFont previous_;
};

// WCAG's relative luminance of a colour as a screen shows it.
inline double luminance(const QColor& colour) {
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// WCAG's contrast ratio of two colours, 1 to 21.
inline double contrast(const QColor& one, const QColor& other) {
    const double a = luminance(one), b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

inline QColor backdropColour() { return QColor(0x8a, 0x9b, 0xae); }

// The window as drawn, cut to its shape (its mask), on a plain backdrop with a 20-pixel margin.
inline QImage drawnOnBackdrop(QWidget* window) {
    const QPixmap drawn = window->grab();
    const qreal ratio = drawn.devicePixelRatio();
    QImage shot(drawn.size() + QSize(40, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
    shot.fill(backdropColour());
    QPainter painter(&shot);
    painter.setClipRegion(window->mask().isEmpty() ? QRegion(QRect(QPoint(0, 0), drawn.size()))
                                                   : window->mask().translated(20, 20));
    painter.drawPixmap(QPointF(20 * ratio, 20 * ratio), drawn);
    return shot;
}

// A model on a manual clock, with no event stream, whose full build walks an empty folder; its
// main queue posts to Qt's loop. Tests install an index of their own once it is ready.
struct WindowModel {
    TempHome home;
    TempDir emptyRoot;
    ManualClock clock;
    TimerQueue timers{clock};
    MainQueue main;
    NotificationCenter center{main};
    AppModel model{
        AppModel::Services{main, center, timers, [](EventStream::Handler) { return nullptr; }, emptyRoot.str()}};

    WindowModel() {
        application();
        main.setDispatcher([](Task task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
        });
    }
    ~WindowModel() {
        QThreadPool::globalInstance()->waitForDone();
        model.shutdown();
        main.setDispatcher(nullptr);
        QCoreApplication::sendPostedEvents();
    }

    // Starts the model and waits for its first full build (of the empty folder).
    bool startReady() {
        model.start();
        return waitUntil([&] { return model.state().isReady() && !model.keeper().isBuilding(); });
    }
    // Moves the manual clock on; timers that fell due run on Qt's loop.
    void advance(Duration by) {
        clock.advance(by);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

}  // namespace zarvo::test
