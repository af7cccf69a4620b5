/*
 * Checks the global shortcut of HotKey on a real X server, with key presses sent by xdotool and
 * counted by the registered handler. The tests cover lock keys, a held key, a combination that
 * another client holds, recording the shortcut in a window and changing it. HotKey is used through
 * static calls and outlives a single test, so the fixture unregisters after each one. Lock keys
 * and grabs live in the server, so a test that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/WindowTest.h"
#include "ui/quickbar/HotKey.h"
#include "ui/settings/ShortcutRecorder.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Key presses go through xdotool, as from the keyboard, to whichever client grabbed them.
bool xdotool(const QStringList& arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; }

class GlobalShortcut : public ::testing::Test {
protected:
    test::TempHome home;
    // Raised by the handlers, which hold a pointer to the fixture; TearDown must therefore
    // unregister before the fixture goes.
    int presses = 0;

    void SetUp() override {
        // The platform name is known only once the application exists. It is checked as well as
        // DISPLAY, because Qt can run on another platform while an X server is there.
        test::application();
        if (!std::getenv("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server (xvfb-run is missing): no global shortcut to test";
        if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0)
            GTEST_SKIP() << "xdotool is missing";
    }
    void TearDown() override { HotKey::unregisterShortcut(); }

    // Presses and waits a while for presses that should not come.
    int pressesAfter(const QStringList& keys) {
        // Waits up to 2 s for a first press, then 300 ms more in which a second would show. Where
        // 0 is expected, the call takes the full 2.3 s.
        const int before = presses;
        EXPECT_TRUE(xdotool(keys));
        test::waitUntil([&] { return presses > before; }, 2s);
        test::spin(300ms);
        return presses - before;
    }
};

// X matches a grab against the exact modifier state, and Num Lock and Caps Lock are part of it. A
// grab of Ctrl-Alt-Space alone would stop working once either is on.
TEST_F(GlobalShortcut, OnePressFiresOnceWhateverTheLocks) {
    ASSERT_TRUE(HotKey::registerShortcut([this] { ++presses; }));
    EXPECT_TRUE(HotKey::isRegistered());
    EXPECT_EQ(pressesAfter({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}), 1);
    EXPECT_NE(HotKey::lastPressTime(), 0u);

    // The locks add up: the first pass runs with Num Lock on, the second with both.
    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(lock)}));
        EXPECT_EQ(pressesAfter({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}), 1) << lock;
    }
    // A second press turns each lock off again; left on, they would carry over to the tests that
    // follow.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}));

    // Other modifiers are another combination.
    EXPECT_EQ(pressesAfter({QStringLiteral("key"), QStringLiteral("ctrl+space")}), 0);
}

// The server sends more presses while a key is held, and these must not reach the handler. The
// press after the release counts again, so the held state has to end with it.
TEST_F(GlobalShortcut, AKeyHeldDownFiresOnce) {
    ASSERT_TRUE(HotKey::registerShortcut([this] { ++presses; }));
    // Longer than the server's delay before a held key repeats.
    EXPECT_EQ(pressesAfter({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+space"), QStringLiteral("sleep"),
                            QStringLiteral("1.5"), QStringLiteral("keyup"), QStringLiteral("space"),
                            QStringLiteral("keyup"), QStringLiteral("ctrl+alt")}),
              1);
    EXPECT_EQ(pressesAfter({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}), 1);
}

TEST_F(GlobalShortcut, ACombinationAnotherProgramGrabbedFirstIsNotRegistered) {
    // Another client of the same server holds Ctrl-Alt-Space.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    // 0x20 is the keysym of the space bar. The list returned belongs to the caller, who frees it.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x20);
    ASSERT_NE(codes, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // The checked request waits for the server's verdict, so the grab is in place before HotKey
    // tries. It holds the combination without lock bits, and that is enough to make the
    // registration fail.
    xcb_generic_error_t* error =
        xcb_request_check(other, xcb_grab_key_checked(other, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, codes[0],
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    EXPECT_FALSE(HotKey::registerShortcut([this] { ++presses; }));
    EXPECT_FALSE(HotKey::isRegistered());
    EXPECT_EQ(pressesAfter({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}), 0);

    // Once the other program lets go, registering again succeeds.
    std::free(codes);
    xcb_key_symbols_free(symbols);
    // Closing the connection makes the server drop this client's grabs.
    xcb_disconnect(other);
    // Takes no handler, so the one given to the failed registration must have been kept; the press
    // below counts through it.
    EXPECT_TRUE(HotKey::registerAgain());
    EXPECT_EQ(pressesAfter({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}), 1);
}

TEST_F(GlobalShortcut, TheCurrentShortcutCanBeRecordedAgain) {
    ASSERT_TRUE(HotKey::registerShortcut([this] { ++presses; }));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* recorder = new ShortcutRecorder(&window);
    layout->addWidget(recorder);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    window.activateWindow();
    // xdotool's keys go to the active window, so recording starts only once this one is active.
    ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));

    // Starting to record gives up the grab; otherwise the server would send the combination to the
    // shortcut and the recorder would not see it.
    recorder->begin();
    EXPECT_FALSE(HotKey::isRegistered());
    // The combination reaches the window like any other key, not the shortcut's handler.
    EXPECT_EQ(pressesAfter({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}), 0);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(HotKey::combo(), (HotKey::Combo{49, 0x1800, "Space"}));
    EXPECT_EQ(Settings::d().intValue(SettingsKey::hotKeyCode), 49);
    // The grab returns when recording ends, with the handler registered at the start.
    EXPECT_TRUE(HotKey::isRegistered());
    EXPECT_EQ(pressesAfter({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}), 1);
}

TEST_F(GlobalShortcut, ARecordedCombinationReplacesTheGrab) {
    ASSERT_TRUE(HotKey::registerShortcut([this] { ++presses; }));
    HotKey::setCombo({40, 0x1200, "K"});  // Control-Shift-K
    // The new combination takes effect here: the old grab is gone and the same handler now answers
    // Control-Shift-K.
    ASSERT_TRUE(HotKey::registerAgain());
    EXPECT_EQ(pressesAfter({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}), 0);
    EXPECT_EQ(pressesAfter({QStringLiteral("key"), QStringLiteral("ctrl+shift+k")}), 1);
}

}  // namespace
}  // namespace zarvo
