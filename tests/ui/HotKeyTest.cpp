/*
 * Follows a key combination from a Qt event through its stored form to a title and to X11 values,
 * then drives the recorder widget that lets a user choose one. A combination is a key code, a
 * modifier mask and a key name, kept as three separate settings, so the tests read back through
 * the same settings that the recorder writes. Fixtures give each test its own home, since a
 * combination left behind by one test would change what the next reads as the default. The
 * recorder tests send events straight to widgets and therefore see the outcome as soon as the call
 * returns.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/WindowTest.h"
#include "ui/quickbar/HotKey.h"
#include "ui/settings/ShortcutRecorder.h"

namespace zarvo {
namespace {

using HotKey::Combo;

class HotKeyCombo : public ::testing::Test {
protected:
    // Being a member, it is constructed before SetUp runs and lives until the test is over.
    test::TempHome home;
    void SetUp() override { test::application(); }
};

// With no combination stored, the commandSpace setting changes only the modifiers, from 0x1800 to
// 0x100; the key stays 49.
TEST_F(HotKeyCombo, FreshSettingsGiveControlAltSpaceAndCommandSpaceGivesSuperSpace) {
    EXPECT_EQ(HotKey::combo(), (Combo{49, 0x1800, "Space"}));
    EXPECT_EQ(HotKey::title(), "Ctrl-Alt-Space");
    Settings::d().setBool(SettingsKey::commandSpace, true);
    EXPECT_EQ(HotKey::combo(), (Combo{49, 0x100, "Space"}));
    EXPECT_EQ(HotKey::title(), "Super-Space");
}

// A missing modifier mask reads as 0, which is enough for F5 but not for Q. An unusable
// combination is replaced as a whole by the default, not mended part by part.
TEST_F(HotKeyCombo, StoredValuesAndWhatReadsAsTheDefault) {
    struct Case {
        std::optional<int64_t> code;
        std::optional<int64_t> mods;
        std::optional<std::string> name;
        Combo expected;
    };
    const Combo fallback{49, 0x1800, "Space"};
    const Case cases[] = {
        {40, 0x100, "K", {40, 0x100, "K"}},
        {96, std::nullopt, "F5", {96, 0, "F5"}},  // a function key alone is allowed
        {49, 0x1000, std::nullopt, {49, 0x1000, "Space"}},  // the name defaults to Space
        {12, std::nullopt, "Q", fallback},  // a bare letter would be taken from every program
        {12, 0x200, "Q", fallback},  // and so would Shift and a letter
    };
    for (const Case& c : cases) {
        Settings& settings = Settings::d();
        // The rows share one set of settings. Without the removal, the F5 row, which stores no
        // modifiers, would find the 0x100 of the row before it.
        for (const char* key : {SettingsKey::hotKeyCode, SettingsKey::hotKeyMods, SettingsKey::hotKeyName})
            settings.remove(key);
        if (c.code) settings.setInt(SettingsKey::hotKeyCode, *c.code);
        if (c.mods) settings.setInt(SettingsKey::hotKeyMods, *c.mods);
        if (c.name) settings.setString(SettingsKey::hotKeyName, *c.name);
        // In the message -1 stands for a value that was not stored.
        EXPECT_EQ(HotKey::combo(), c.expected) << c.code.value_or(-1) << " " << c.mods.value_or(-1);
    }
    // A code stored as text counts as no stored combination, whatever else is there.
    Settings::d().setString(SettingsKey::hotKeyCode, "40");
    // The name "Q" is still stored from the last row. If the text "40" were read as a number, the
    // result would be {40, 0x100, "Q"} and not the default.
    Settings::d().setInt(SettingsKey::hotKeyMods, 0x100);
    EXPECT_EQ(HotKey::combo(), fallback);
}

// The values are checked one by one in the settings, then together through the title, which is
// built from what was stored.
TEST_F(HotKeyCombo, SetComboStoresWhatCombosRead) {
    HotKey::setCombo({122, 0x200, "F1"});
    EXPECT_EQ(Settings::d().intValue(SettingsKey::hotKeyCode), 122);
    EXPECT_EQ(Settings::d().intValue(SettingsKey::hotKeyMods), 0x200);
    EXPECT_EQ(Settings::d().stringValue(SettingsKey::hotKeyName), "F1");
    EXPECT_EQ(HotKey::title(), "Shift-F1");
}

// The order runs from the highest bit down: 0x1b00 is 0x1000 for Ctrl, 0x800 for Alt, 0x200 for
// Shift and 0x100 for Super. The name is appended as it stands, spaces included.
TEST(HotKeyTitle, ModifiersInTheirFixedOrderThenTheKey) {
    const std::pair<Combo, std::string> cases[] = {
        {{49, 0x1800, "Space"}, "Ctrl-Alt-Space"},
        {{40, 0x100, "K"}, "Super-K"},
        {{96, 0, "F5"}, "F5"},
        {{117, 0x1b00, "Forward Delete"}, "Ctrl-Alt-Shift-Super-Forward Delete"},
        {{0, 0x10000 | 0x1000, "A"}, "Ctrl-A"},  // bits outside the four are no modifier
    };
    for (const auto& [combo, title] : cases) EXPECT_EQ(HotKey::title(combo), title);
}

// The mask is the sum of the known modifiers: Meta gives 0x100 and Shift 0x200, together 0x300.
// Keypad and group switch add nothing, so a key pressed with them counts as pressed alone.
TEST(HotKeyConversions, ModifiersOfAnEventToAMask) {
    const std::pair<Qt::KeyboardModifiers, int64_t> cases[] = {
        {Qt::ControlModifier | Qt::AltModifier, 0x1800},
        {Qt::MetaModifier | Qt::ShiftModifier, 0x300},
        {Qt::KeypadModifier, 0},
        {Qt::GroupSwitchModifier, 0},
        {Qt::NoModifier, 0},
    };
    for (const auto& [modifiers, mask] : cases) EXPECT_EQ(HotKey::carbonMods(modifiers), mask) << modifiers.toInt();
}

// Key_Delete is the forward delete key, while "Delete" is the name given to Backspace. Qt reports
// Shift and Tab as Key_Backtab, which has to come back to the code and name of Tab.
TEST(HotKeyConversions, KeysOfEventsToCodesAndNames) {
    test::application();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        // Optional because 0 is a real code, that of A, and cannot stand for "no code". A code and
        // a name are separate answers: Escape has the code 53 but the name "?".
        std::optional<int64_t> code;
        std::string name;
    };
    const Case cases[] = {
        {Qt::Key_Delete, Qt::NoModifier, 117, "Forward Delete"},
        {Qt::Key_Backspace, Qt::NoModifier, 51, "Delete"},
        {Qt::Key_K, Qt::ControlModifier, 40, "K"},
        {Qt::Key_A, Qt::NoModifier, 0, "A"},
        {Qt::Key_Space, Qt::MetaModifier, 49, "Space"},
        {Qt::Key_Backtab, Qt::ShiftModifier, 48, "Tab"},
        {Qt::Key_F5, Qt::NoModifier, 96, "F5"},
        {Qt::Key_F15, Qt::NoModifier, 113, "F15"},
        {Qt::Key_Slash, Qt::AltModifier, 44, "/"},
        {Qt::Key_Escape, Qt::NoModifier, 53, "?"},
        {Qt::Key_Eacute, Qt::NoModifier, std::nullopt, "?"},  // no key of that code on a Mac keyboard
    };
    for (const Case& c : cases) {
        // The event carries no text, so the name has to come from the key value.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(HotKey::keyCode(event), c.code) << c.key;
        EXPECT_EQ(HotKey::keyName(event), c.name) << c.key;
    }
}

// The codes do not form a range: 105 and 107 are function keys and 106 between them is not, nor is
// 123 right after 122. The list has to be matched code by code.
TEST(HotKeyConversions, FunctionKeysAreExactlyF1ToF15) {
    for (int64_t code : {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113})
        EXPECT_TRUE(HotKey::isFunctionKey(code)) << code;
    for (int64_t code : {49, 53, 106, 64, 0, -1, 123}) EXPECT_FALSE(HotKey::isFunctionKey(code)) << code;
}

// Letters map to the keysym of the lower-case letter. An unknown code gives 0, which in X11 is
// NoSymbol, so a caller can tell that there is nothing to grab.
TEST(HotKeyConversions, CodesAndMasksToX11) {
    const std::pair<int64_t, uint32_t> keys[] = {
        {49, 0x20},   {40, 'k'},     {0, 'a'},      {29, '0'},     {36, 0xff0d}, {117, 0xffff},
        {51, 0xff08}, {122, 0xffbe}, {113, 0xffcc}, {126, 0xff52}, {999, 0},     {-1, 0},
    };
    for (const auto& [code, keysym] : keys) EXPECT_EQ(HotKey::keysym(code), keysym) << code;
    // The bits are translated singly and joined: 0x1800 gives 0x0c and 0x300 gives 0x41, so 0x1b00
    // gives 0x4d. A bit outside the four is dropped.
    const std::pair<int64_t, uint16_t> masks[] = {
        {0x1800, 0x0c}, {0x100, 0x40}, {0x300, 0x41}, {0x1b00, 0x4d}, {0, 0}, {0x10000, 0},
    };
    for (const auto& [mods, x11] : masks) EXPECT_EQ(HotKey::x11Mods(mods), x11) << mods;
}

TEST(HotKeyRegistration, WithoutX11ThereIsNoShortcut) {
    test::TempHome home;
    test::application();
    // Stops the test on an X11 platform, where registering might succeed and the expectations
    // below would be about another case.
    ASSERT_NE(QGuiApplication::platformName(), QLatin1String("xcb"));
    EXPECT_FALSE(HotKey::registerShortcut([] {}));
    EXPECT_FALSE(HotKey::isRegistered());
    // Registering again after a failed attempt has to fail too, not report success for a shortcut
    // that was never taken.
    EXPECT_FALSE(HotKey::registerAgain());
}

// The recorder in a small window beside another button.
class Recorder : public ::testing::Test {
protected:
    test::TempHome home;
    QApplication& application = test::application();
    QWidget window;
    // Owned by the window as its child, like the other button, so neither is deleted here.
    ShortcutRecorder* recorder = nullptr;
    QPushButton* other = nullptr;
    // Counts the recorder's callback, which is expected once for each recording that ends, even if
    // no new shortcut was stored.
    int changes = 0;

    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        recorder = new ShortcutRecorder(&window);
        other = new QPushButton(QStringLiteral("Other"), &window);
        layout->addWidget(recorder);
        layout->addWidget(other);
        recorder->setOnChange([this] { ++changes; });
        window.show();
        // The focus starts away from the recorder, so a test cannot pass merely because the
        // recorder had it from the beginning.
        other->setFocus();
    }

    // By default the key goes to the other button, not to the recorder. While recording, the
    // recorder has to catch keys aimed at another widget of the window.
    void press(int key, Qt::KeyboardModifiers modifiers, QWidget* target = nullptr) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target ? target : other, &event);
    }

    // A button emits clicked only when a release follows a press inside it, so both are sent, at
    // the centre. The release lists no buttons as held because the left one is already up.
    void click(QWidget* target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        const QPointF global = target->mapToGlobal(at);
        QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
    }
};

TEST_F(Recorder, TitlesAndTooltipsFollowTheState) {
    EXPECT_EQ(recorder->text(), QStringLiteral("Ctrl-Alt-Space"));
    EXPECT_EQ(recorder->toolTip(), QStringLiteral("Click, then press the keys to use"));
    EXPECT_GE(recorder->minimumWidth(), 200);
    recorder->begin();
    EXPECT_EQ(recorder->text(), QStringLiteral("Press the new shortcut…"));
    EXPECT_EQ(recorder->toolTip(), QStringLiteral("Esc keeps the current shortcut"));
}

// A key ends the recording if it makes a usable shortcut or if it is Escape alone. Escape with
// Super is a shortcut like any other, yet with only Shift it is refused and recording goes on.
TEST_F(Recorder, AcceptsAndRefusesKeys) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Combo> stored;  // nothing: the key is refused and recording goes on
        bool ends;
    };
    const Case cases[] = {
        {Qt::Key_Q, Qt::NoModifier, std::nullopt, false},
        {Qt::Key_Q, Qt::ShiftModifier, std::nullopt, false},
        {Qt::Key_Escape, Qt::ShiftModifier, std::nullopt, false},
        {Qt::Key_Control, Qt::ControlModifier, std::nullopt, false},  // a modifier on its way down
        {Qt::Key_Eacute, Qt::ControlModifier, std::nullopt, false},  // no key code to keep
        {Qt::Key_Escape, Qt::NoModifier, std::nullopt, true},  // the old shortcut stays
        {Qt::Key_F5, Qt::NoModifier, Combo{96, 0, "F5"}, true},
        {Qt::Key_F5, Qt::ShiftModifier, Combo{96, 0x200, "F5"}, true},
        {Qt::Key_Escape, Qt::MetaModifier, Combo{53, 0x100, "?"}, true},
        {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, Combo{40, 0x1800, "K"}, true},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, Combo{48, 0x1200, "Tab"}, true},
    };
    for (const Case& c : cases) {
        // Drops what an earlier row stored, so that a combination found below can only come from
        // this row's key.
        Settings::d().remove(SettingsKey::hotKeyCode);
        changes = 0;
        recorder->begin();
        press(c.key, c.modifiers);
        EXPECT_EQ(recorder->recording(), !c.ends) << c.key;
        // Escape alone stores nothing but still counts as one change: the callback reports the end
        // of recording, not a new value.
        EXPECT_EQ(changes, c.ends ? 1 : 0) << c.key;
        EXPECT_EQ(HotKey::combo(), c.stored.value_or(HotKey::defaultCombo())) << c.key;
        EXPECT_EQ(recorder->text().toStdString(), c.ends ? HotKey::title() : "Press the new shortcut…") << c.key;
        // Refused keys leave the recorder recording, so it is ended before the next row begins. A
        // callback made by this call does not matter, as the count is reset at the top of the
        // loop.
        recorder->finish();
    }
}

TEST_F(Recorder, TheRecordedKeyNeverReachesTheWindow) {
    bool otherGotIt = false;
    QShortcut* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { otherGotIt = true; });
    recorder->begin();
    // Qt sends this event ahead of a key press that may be a shortcut. Accepting it makes Qt
    // deliver the key as an ordinary press instead of running the window's own Ctrl-K.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_K, Qt::ControlModifier);
    QApplication::sendEvent(other, &override);
    EXPECT_TRUE(override.isAccepted());
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(otherGotIt);
    EXPECT_EQ(HotKey::combo(), (Combo{40, 0x1000, "K"}));
}

// The click is not swallowed: it ends the recording and also reaches the button under it. Nothing
// is stored, so the default still applies.
TEST_F(Recorder, AClickEndsRecordingWithoutAChangeAndStillActs) {
    int otherClicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicks; });
    recorder->begin();
    click(other);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(otherClicks, 1);
    EXPECT_EQ(HotKey::combo(), HotKey::defaultCombo());
}

TEST_F(Recorder, AClickOnTheRecorderWhileRecordingStartsANewRecording) {
    recorder->begin();
    click(recorder);
    // One change for the recording that the click ended; starting the next one adds none.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(recorder->text(), QStringLiteral("Press the new shortcut…"));
}

TEST_F(Recorder, RecordingEndsWhenItsWindowHidesOrTheApplicationLosesFocus) {
    recorder->begin();
    window.hide();
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(changes, 1);
    // The next combination typed in a window of the program is a key like any other.
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(HotKey::combo(), HotKey::defaultCombo());

    window.show();
    recorder->begin();
    // Emitted by hand, so that the test does not depend on another window taking the focus.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(recorder->recording());
    // The count runs on from the first half of the test: one for the hidden window, one for the
    // lost focus.
    EXPECT_EQ(changes, 2);
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(HotKey::combo(), HotKey::defaultCombo());
}

}  // namespace
}  // namespace zarvo
