#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <functional>

#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/common/Brand.h"
#include "ui/shell/AboutBox.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// How many pixels of the picture's rectangle pass the test.
int pixelsWhere(const QImage& picture, const QRect& area, const std::function<bool(const QColor&)>& test) {
    int found = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) found += test(picture.pixelColor(x, y)) ? 1 : 0;
    return found;
}

// Whether the two pictures agree but for a few pixels (the screen's and the widget's text
// smoothing may differ a little).
bool nearlySame(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            differing +=
                std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 48;
        }
    return differing * 100 < a.width() * a.height();
}

// "About Zarvo" on a real X server, in the frame and title bar its window manager gives it: the
// picture shows the whole box as it draws itself, its glyph in colour and its text, below a title
// bar of the window manager's.
TEST(AboutScreenshot, TheBoxInItsFrame) {
    test::application();
    if (!test::haveX11()) GTEST_SKIP() << "no X server (xvfb-run is missing): no screenshot";
    test::WindowManager windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "openbox is missing";
    AboutBox box;
    box.show();
    ASSERT_TRUE(test::waitUntil([&] { return box.windowHandle() && box.windowHandle()->isExposed(); }));
    // The frame is the window manager's: ready once it is larger than the box. The window's own
    // reading, since the widget's may keep the margins it read before the window manager's frame.
    const auto frameOf = [&] { return box.windowHandle()->frameGeometry(); };
    ASSERT_TRUE(test::waitUntil([&] { return frameOf().height() > box.height(); }, 10s));
    // As a box the user opened: in front with the focus, its title bar drawn as the active one's
    // (an inactive bar is nearly the colour of the box).
    ASSERT_TRUE(test::waitUntil(
        [&] {
            box.activateWindow();
            return box.isActiveWindow();
        },
        10s));

    const QImage drawn = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect frame = frameOf().adjusted(-12, -12, 12, 12);
    const QPoint client = box.geometry().topLeft() - frame.topLeft();
    const QColor background = drawn.pixelColor(2, 2);
    const auto unlike = [&](const QColor& c) {
        return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                   std::abs(c.blue() - background.blue()) >
               60;
    };
    const QRect titleBar(client.x(), frameOf().top() - frame.top(), box.width(),
                         box.geometry().top() - frameOf().top());
    const auto titleBarDrawn = [&](const QImage& picture) {
        return pixelsWhere(picture, titleBar, unlike) > titleBar.width() * titleBar.height() / 2;
    };
    QImage shot;
    // Ready once the screen shows the box as it draws itself below its title bar, which the
    // window manager draws anew when the box takes the focus.
    const bool shown = test::waitUntil(
        [&] {
            shot = box.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
            return nearlySame(shot.copy(QRect(client, box.size())).convertToFormat(QImage::Format_RGB32), drawn) &&
                   titleBarDrawn(shot);
        },
        10s);
    EXPECT_TRUE(test::saveScreenshot(shot, QStringLiteral("about")));
    ASSERT_TRUE(shown) << "the screen never showed the box as it draws itself";
    EXPECT_TRUE(titleBarDrawn(shot)) << "no title bar of the window manager's above the box";
    EXPECT_GT(pixelsWhere(shot, box.glyph()->geometry().translated(client),
                          [](const QColor& c) { return c.hsvSaturation() > 80; }),
              100)
        << "the glyph is not in colour";
    for (const QLabel* label : {box.nameLabel(), box.versionLabel(), box.summaryLabel()})
        EXPECT_GT(pixelsWhere(shot, label->geometry().translated(client), unlike), 20)
            << label->text().toStdString() << ": no text";
}

}  // namespace
}  // namespace zarvo
