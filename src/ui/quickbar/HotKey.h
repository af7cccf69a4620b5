#pragma once
// The one system-wide shortcut that brings up the quick bar from any application. The stored
// combination keeps the macOS key code and modifier mask, so one settings file reads the same
// everywhere; the tables here turn them into X11 key symbols and masks. The shortcut is a grab on
// the X server's root window through Qt's own connection: without X11 (no display, or Wayland
// without XWayland) there is none.
// Everything here runs on the main thread.

#include <QKeyEvent>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::HotKey {

// macOS modifier mask bits.
inline constexpr int64_t commandMask = 0x100;
inline constexpr int64_t shiftMask = 0x200;
inline constexpr int64_t optionMask = 0x800;
inline constexpr int64_t controlMask = 0x1000;
inline constexpr int64_t allMasks = commandMask | shiftMask | optionMask | controlMask;

// Key codes of the keys that the rules name.
inline constexpr int64_t spaceKey = 49;
inline constexpr int64_t escapeKey = 53;

struct Combo {
    int64_t keyCode = spaceKey;
    int64_t mods = controlMask | optionMask;
    std::string name = "Space";
    bool operator==(const Combo&) const = default;
};

// Space with Command when "commandSpace" is set, else with Control and Option.
Combo defaultCombo();
// The stored combination, else the default. A stored combination that would take a key from every
// application (a key other than F1-F15 without Control, Option or Command) reads as the default.
Combo combo();
// Stores the combination; neither registers it nor tells anybody.
void setCombo(const Combo& combo);

// The keys as a keyboard names them: the modifiers in the fixed order Ctrl (Control), Alt
// (Option), Shift, Super (Command), then the key's name. One spelling for the key caps and titles.
std::vector<std::string> keyNames(const Combo& combo);
// The key names joined by "-": Ctrl-Alt-Space.
std::string title(const Combo& combo);
inline std::string title() { return title(combo()); }

// The mask of the event's modifiers: Ctrl gives Control, Alt Option, Shift Shift and Super Command.
int64_t carbonMods(Qt::KeyboardModifiers modifiers);
// The macOS key code of the event's key, nothing for a key that has none.
std::optional<int64_t> keyCode(const QKeyEvent& event);
// The key's name from the table of named keys, else its character without modifiers in upper
// case, else "?".
std::string keyName(const QKeyEvent& event);
bool isFunctionKey(int64_t keyCode);
// Whether a combination may be a global shortcut: it holds Control, Option or Command, or its key
// is a function key.
bool acceptable(int64_t keyCode, int64_t mods);

// The X11 side of the tables: the key symbol of a key code (0 for none), and the X11 modifier mask
// of a macOS one (Command is Mod4, Option Mod1).
uint32_t keysym(int64_t keyCode);
uint16_t x11Mods(int64_t mods);

// Makes the stored combination live; each press runs `handler` on the main thread, once however
// long the key is held. Called once at launch, by the application's start. False (with a line on
// stderr) when there is no X11 or another program holds the combination: presses then simply do
// not arrive.
bool registerShortcut(std::function<void()> handler);
// Releases the combination, so that it reaches the application like any other key (while the
// shortcut is being recorded).
void unregisterShortcut();
// Grabs the stored combination again, with the handler that registerShortcut set.
bool registerAgain();
bool isRegistered();
// The X server time of the last press that fired, 0 before any: what a window that the press
// brings up hands on when it asks to be activated.
uint32_t lastPressTime();

// A key typed right after the shortcut.
struct HeldKey {
    int key;  // Qt::Key
    Qt::KeyboardModifiers modifiers;
    QString text;
};
// From a press of the shortcut on, the keys typed before the window it brings up is active are
// kept for that window, so that typing right after the shortcut is not lost to the program in
// front. The handler asks for them while it runs; otherwise the keyboard is let go after it.
void keepTypedKeys();
// Lets the keyboard go; answers the kept keys, in order.
std::vector<HeldKey> releaseTypedKeys();

}  // namespace zarvo::HotKey
