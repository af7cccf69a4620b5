#include <gtest/gtest.h>

#include <QScreen>

#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/shell/AboutBox.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// "About Zarvo" on a real X server, in the frame and title bar its window manager gives it.
TEST(AboutScreenshot, TheBoxInItsFrame) {
    test::application();
    if (!test::haveX11()) GTEST_SKIP() << "no X server (xvfb-run is missing): no screenshot";
    test::WindowManager windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "openbox is missing";
    AboutBox box;
    box.show();
    ASSERT_TRUE(test::waitUntil([&] { return box.windowHandle() && box.windowHandle()->isExposed(); }));
    // The frame is the window manager's: ready once it is larger than the box.
    test::waitUntil([&] { return box.frameGeometry().height() > box.height(); }, 3s);
    test::spin(400ms);
    const QRect frame = box.frameGeometry().adjusted(-12, -12, 12, 12);
    const QImage shot = box.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    EXPECT_TRUE(test::saveScreenshot(shot, QStringLiteral("about")));
}

}  // namespace
}  // namespace zarvo
