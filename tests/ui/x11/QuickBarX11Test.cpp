/*
 * Drives the quick bar with key presses and clicks that pass through the X server and the window
 * manager, and reads the outcome from the bar's own object. The fixture starts the window manager,
 * builds the bar, ties the global shortcut to showing and hiding it, and puts another program's
 * window in front. Each test then presses ctrl+alt+space and goes on from there. Input arrives and
 * windows change with a delay, so the tests wait for a state instead of checking it right after an
 * input.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/IndexBuilder.h"
#include "support/QuickBarFiles.h"
#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/quickbar/HotKey.h"
#include "ui/common/IconCache.h"
#include "ui/quickbar/QuickBarController.h"
#include "ui/quickbar/QuickPanel.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// The bar on a real X server with a window manager, brought up by the global shortcut, in front of
// another program's window.
class QuickBarOnX11 : public ::testing::Test, protected test::WindowModel {
protected:
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    IconCache icons;
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    std::unique_ptr<test::WindowManager> windowManager;
    std::unique_ptr<test::OtherProgramWindow> other;
    std::unique_ptr<QuickBarController> bar;

    // The order counts. The window manager must run before any window shows, the bar must exist
    // before the shortcut can reach it, and the other window is activated last, so each test
    // starts with the focus outside the bar.
    void SetUp() override {
        if (!test::haveX11()) GTEST_SKIP() << "no X server (xvfb-run is missing): no quick bar to test";
        windowManager = std::make_unique<test::WindowManager>();
        if (!windowManager->running()) GTEST_SKIP() << "openbox is missing";
        ASSERT_TRUE(startReady());
        fill();
        QuickBarController::Services services{model, center, timers, icons, thumbnails};
        // Both launchers report success and do nothing, so no test can open a real file or
        // program.
        services.launchers = {[](const std::string&) { return true; },
                              [](const std::vector<std::string>&) { return true; }};
        bar = std::make_unique<QuickBarController>(services);
        // One shortcut both opens and hides, depending on whether the bar is visible at that
        // moment. The callback uses the bar through the fixture, so it must not outlive the bar.
        ASSERT_TRUE(HotKey::registerShortcut([this] {
            if (bar->visible()) bar->hide();
            else bar->show(std::nullopt);
        }));
        other = std::make_unique<test::OtherProgramWindow>(0, 0, 1280, 800);
        // Gives the window manager time to take in the new window before it is asked to activate
        // it.
        test::spin(300ms);
        ASSERT_TRUE(other->activate());
    }
    void TearDown() override {
        // The shortcut goes first because its callback would otherwise reach a bar that is already
        // null. The window manager goes last, after the windows it manages. After a skip the
        // pointers may still be null, and reset then does nothing.
        HotKey::unregisterShortcut();
        bar.reset();
        other.reset();
        windowManager.reset();
    }

    // "invoices.xlsx" matches the query "invoice" and brings its results to three. "holiday.jpg"
    // does not match and must stay out of them.
    void fill() {
        test::IndexBuilder files = test::taxInvoices();
        files.add({.name = "home/ann/Downloads/invoices.xlsx", .size = 48'000, .mtime = 1765800000});
        files.add({.name = "home/ann/Downloads/holiday.jpg", .size = 3'000'000, .mtime = 1765800000});
        files.installIn(model);
    }

    // All three are needed for typing to work: a visible bar may not be the active window yet, and
    // an active one may have its focus outside the field.
    bool shownWithFocus() const { return bar->visible() && bar->panel()->isActiveWindow() && bar->field()->hasFocus(); }
};

TEST_F(QuickBarOnX11, TheShortcutOpensTheBarAndTypingRightAfterItLandsInTheField) {
    // One xdotool call sends the shortcut and the letters back to back, so the first letters may
    // arrive while the bar is still opening. None of them may be lost.
    ASSERT_TRUE(test::xdotool(
        {QStringLiteral("key"), QStringLiteral("ctrl+alt+space"), QStringLiteral("type"), QStringLiteral("invoice")}));
    ASSERT_TRUE(test::waitUntil([&] { return shownWithFocus(); }));
    EXPECT_TRUE(test::waitUntil([&] { return bar->field()->text() == QStringLiteral("invoice"); }, 3s))
        << bar->field()->text().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return bar->results().size() == 3; }));

    // The shortcut again hides the bar.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    EXPECT_TRUE(test::waitUntil([&] { return !bar->visible(); }));
}

// On a screen with little free height, 1024 by 600 under a panel, the bar at its tallest still
// ends inside the free area.
TEST_F(QuickBarOnX11, AtItsTallestTheBarFitsTheFreeAreaOfASmallScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    constexpr int freeHeight = 570;
    // A panel of 30 pixels leaves 570 of a 600 pixel screen. The server's screen may be taller, so
    // the panel takes up the rest: on a height of 800 it is 230 high.
    const int panelHeight = screen->geometry().height() - freeHeight;
    // A window manager that has only just started may not take in the first panel.
    std::optional<test::TopPanel> panel;
    bool taken = false;
    // Each of up to four attempts makes a new panel and gives Qt 10 seconds to report the smaller
    // free area. The panel is declared outside the loop because its strip must stay reserved until
    // the test ends.
    for (int attempt = 0; attempt < 4 && !taken; ++attempt) {
        panel.reset();
        panel.emplace(screen->geometry().width(), panelHeight);
        taken = test::waitUntil([&] { return screen->availableGeometry().height() == freeHeight; }, 10s);
    }
    ASSERT_TRUE(taken) << screen->availableGeometry().height();
    test::IndexBuilder files = test::taxInvoices();
    // Twelve matches for "report" are there to fill the list: the wait below passes only at the
    // height for maxRows.
    for (int i = 1; i <= 12; ++i)
        files.add({.name = "home/ann/Documents/report " + std::to_string(i) + ".txt", .size = 10, .mtime = 1765800000});
    files.installIn(model);

    ASSERT_TRUE(test::xdotool(
        {QStringLiteral("key"), QStringLiteral("ctrl+alt+space"), QStringLiteral("type"), QStringLiteral("report")}));
    const int tallest = QuickBarController::heightFor(QuickBarController::maxRows, true);
    ASSERT_TRUE(test::waitUntil([&] { return bar->visible() && bar->panel()->height() == tallest; }))
        << bar->panel()->height();
    // The window manager may place the bar a moment after it shows.
    const QRect free = screen->availableGeometry();
    // The whole frame must lie inside, not just its top. QRect's bottom is top plus height minus
    // 1, so a free area that starts at 230 and is 570 high is printed as 230 to 799.
    EXPECT_TRUE(test::waitUntil([&] { return free.contains(bar->panel()->frameGeometry()); }))
        << "bar at " << bar->panel()->frameGeometry().top() << " to " << bar->panel()->frameGeometry().bottom()
        << ", free area " << free.top() << " to " << free.bottom();
    // The whole screen, the panel's strip with it.
    EXPECT_TRUE(test::saveScreenshot(screen->grabWindow(0).toImage(), QStringLiteral("quick-bar-on-a-small-screen")));
}

// What the window manager was asked to keep of the bar's window, as xprop reads it.
std::string windowStates(const QWidget* window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_STATE")});
    // If xprop cannot start or takes longer than 5 seconds, the text comes back empty or cut
    // short. The searches for the states then fail, so a missing tool does not pass as success.
    xprop.waitForFinished(5000);
    return xprop.readAllStandardOutput().toStdString();
}

TEST_F(QuickBarOnX11, TheBarStaysOutOfTheTaskbarAndTheWindowSwitcherEachTimeItOpens) {
    // A window manager removes _NET_WM_STATE when a window is withdrawn, so states that were there
    // at the first opening could be missing at the second. One opening would not show that.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(testing::Message() << "opening " << opening);
        ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
        ASSERT_TRUE(test::waitUntil([&] { return shownWithFocus(); }));
        const std::string states = windowStates(bar->panel());
        EXPECT_NE(states.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << states;
        EXPECT_NE(states.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << states;
        EXPECT_NE(states.find("_NET_WM_STATE_ABOVE"), std::string::npos) << states;
        // Nothing was typed, so one Escape hides the bar. With text in the field the first one
        // would only clear it.
        ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(test::waitUntil([&] { return !bar->visible(); }));
        test::spin(300ms);  // the window manager has let the hidden bar go
    }
}

TEST_F(QuickBarOnX11, EscapeAndAClickIntoAnotherWindowHideTheBar) {
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    ASSERT_TRUE(test::waitUntil([&] { return shownWithFocus(); }));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(test::waitUntil([&] { return !bar->visible(); }));
    test::spin(300ms);  // the window manager has let the hidden bar go

    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    ASSERT_TRUE(test::waitUntil([&] { return shownWithFocus(); }));
    // The click goes to the other program, so the bar gets neither a key nor a click and must hide
    // all the same.
    ASSERT_TRUE(other->click());
    EXPECT_TRUE(test::waitUntil([&] { return !bar->visible(); }));
}

TEST_F(QuickBarOnX11, EveryPressInARowOpensTheBarWithTypingInItsField) {
    const std::pair<std::string, std::function<bool()>> hides[] = {
        // The first Escape clears the field, the second hides.
        {"Escape",
         [] {
             return test::xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Escape")});
         }},
        {"a click into the other window", [&] { return other->click(); }},
        {"the shortcut",
         [] {
             return test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
         }},
    };
    // No pause between hiding and the next press: whatever the last hide left behind, the next
    // press must find the bar and its field ready. The text holds a space, the shortcut's key.
    std::string hiddenBy = "nothing";
    // The remainder picks the way to hide: press 1 takes entry 1, the click, press 2 the shortcut,
    // press 3 entry 0, Escape. Twelve presses use each way four times, and each way is followed by
    // another opening except the last.
    for (int press = 1; press <= 12; ++press) {
        SCOPED_TRACE("press " + std::to_string(press) + ", hidden before by " + hiddenBy);
        ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space"), QStringLiteral("type"),
                                   QStringLiteral("tax invoice")}));
        // The text must match exactly. The click and the shortcut hide the bar with "tax invoice"
        // still in the field, and the next opening must not put the new text behind the old.
        ASSERT_TRUE(test::waitUntil(
            [&] { return shownWithFocus() && bar->field()->text() == QStringLiteral("tax invoice"); }, 3s))
            << "visible " << bar->visible() << ", active " << bar->panel()->isActiveWindow() << ", focused "
            << bar->field()->hasFocus() << ", text \"" << bar->field()->text().toStdString() << "\"";
        const auto& [name, hide] = hides[size_t(press) % std::size(hides)];
        ASSERT_TRUE(hide());
        ASSERT_TRUE(test::waitUntil([&] { return !bar->visible(); }, 3s)) << name;
        // Kept for the trace of the next press, since a failure there may come from how the bar
        // was hidden here.
        hiddenBy = name;
    }
}

TEST_F(QuickBarOnX11, TheBarOpensOnTheScreenUnderThePointer) {
    // Two monitors side by side on the one screen of the server.
    ASSERT_TRUE(QProcess::execute(QStringLiteral("xrandr"),
                                  {QStringLiteral("--setmonitor"), QStringLiteral("left"),
                                   QStringLiteral("640/170x800/210+0+0"), QStringLiteral("none")}) == 0);
    // The value gives the width in pixels and millimetres, the height likewise, then the offset:
    // 640 by 800 pixels starting at x 640, right beside the left monitor. "none" ties no output to
    // it.
    ASSERT_TRUE(QProcess::execute(QStringLiteral("xrandr"),
                                  {QStringLiteral("--setmonitor"), QStringLiteral("right"),
                                   QStringLiteral("640/170x800/210+640+0"), QStringLiteral("none")}) == 0);
    // A change of the screen's size makes Qt read the monitors again.
    ASSERT_TRUE(QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--fb"), QStringLiteral("1280x800")}) == 0);
    // The result is not checked here, because the geometry test below decides whether to go on or
    // skip.
    test::waitUntil([] { return QGuiApplication::screens().size() >= 2; }, 3s);
    const QScreen* right = QGuiApplication::screenAt(QPoint(1000, 400));
    // With a single 1280 by 800 screen, screenAt would still find one at x 1000. Comparing the
    // geometry tells that screen from the right monitor.
    if (!right || right->geometry() != QRect(640, 0, 640, 800)) {
        std::string seen;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect g = screen->geometry();
            seen += " " + std::to_string(g.width()) + "x" + std::to_string(g.height()) + "+" + std::to_string(g.x());
        }
        GTEST_SKIP() << "this X server shows no second monitor to Qt; screens:" << seen;
    }
    // The pointer must be on the right monitor before the shortcut is pressed, as its place at
    // opening decides the screen.
    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("1000"), QStringLiteral("400")}));
    test::spin(200ms);
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    ASSERT_TRUE(test::waitUntil([&] { return shownWithFocus(); }));
    const QRect area = right->availableGeometry();
    EXPECT_TRUE(test::waitUntil([&] {
        // The bar's top sits 22 percent down the free area, with the fraction cut off: 176 pixels
        // for a height of 800.
        return bar->panel()->geometry().top() == area.top() + int(0.22 * area.height());
    })) << bar->panel()->geometry().top();
    // Only the centres are compared. A bar 720 wide is wider than the 640 pixel monitor, so when
    // centred it runs from x 600 to 1319, and QRect gives 959 as the centre of both.
    EXPECT_EQ(bar->panel()->geometry().center().x() + 1, area.center().x() + 1) << bar->panel()->geometry().left();
}

TEST_F(QuickBarOnX11, ScreenshotOfThreeRowsAndTheFooter) {
    ASSERT_TRUE(test::xdotool(
        {QStringLiteral("key"), QStringLiteral("ctrl+alt+space"), QStringLiteral("type"), QStringLiteral("invoice")}));
    ASSERT_TRUE(test::waitUntil(
        [&] { return bar->results().size() == 3 && bar->field()->text() == QStringLiteral("invoice"); }));
    // Moves the pointer to the screen's corner, so that it rests on no row while the picture is
    // taken.
    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")}));
    test::spin(500ms);
    const QRect frame = bar->panel()->frameGeometry();
    EXPECT_EQ(frame.size(), QSize(720, 244));
    // The bar as drawn, cut to its rounded shape.
    const QImage shot = test::drawnOnBackdrop(bar->panel());
    EXPECT_TRUE(test::saveScreenshot(shot, QStringLiteral("quick-bar")));
    // Without a compositor the corners are cut: the backdrop shows there.
    EXPECT_EQ(shot.pixelColor(QPoint(21, 21)), test::backdropColour());
    // The bar is drawn 20 pixels in from the backdrop's edge. The point above is therefore one
    // pixel inside the bar's corner, and this one is at half its width of 720 and 30 below its
    // top, where the bar must cover the backdrop.
    EXPECT_NE(shot.pixelColor(QPoint(20 + 360, 20 + 30)), test::backdropColour());
}

}  // namespace
}  // namespace zarvo
