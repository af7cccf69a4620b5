/*
 * Holds the one global shortcut: reads it from the settings, translates it through the key tables
 * and grabs it on the X server through a single X11KeyGrab. registerShortcut stores the handler
 * and registerAgain does the grabbing, so a changed combination needs setCombo followed by
 * registerAgain. A press runs the grab's callback, which calls the handler and then either lets
 * the keyboard go or, if the handler called keepTypedKeys, leaves it held until releaseTypedKeys.
 * Handler, grab and flags share one Registration, and the key lookups use its grab too when there
 * is one.
 */
#include "ui/quickbar/HotKey.h"

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <memory>

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "ui/quickbar/X11KeyGrab.h"

namespace zarvo::HotKey {

namespace {

struct NamedKey {
    int64_t code;
    const char* name;
};

// The named keys, in the order they are looked up.
constexpr std::array<NamedKey, 28> namedKeys{{
    {49, "Space"},       {36, "Return"},       {48, "Tab"},        {51, "Delete"},      {117, "Forward Delete"},
    {123, "Left Arrow"}, {124, "Right Arrow"}, {126, "Up Arrow"},  {125, "Down Arrow"}, {115, "Home"},
    {119, "End"},        {116, "Page Up"},     {121, "Page Down"}, {122, "F1"},         {120, "F2"},
    {99, "F3"},          {118, "F4"},          {96, "F5"},         {97, "F6"},          {98, "F7"},
    {100, "F8"},         {101, "F9"},          {109, "F10"},       {103, "F11"},        {111, "F12"},
    {105, "F13"},        {107, "F14"},         {113, "F15"},
}};

// F1 to F15.
constexpr std::array<int64_t, 15> functionKeys{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113};

// One row serves several directions: macOS code to X symbol for the grab, X symbol to code for a
// key event, and X symbol to Qt key for the kept keys.
struct KeyMapping {
    int64_t code;
    uint32_t keysym;  // the key's symbol without Shift
    int qtKey;
};

// The keys of a US keyboard that have a macOS key code. Letters, digits and punctuation have Latin-1
// key symbols, and Qt keys of the same code (upper case for letters).
constexpr KeyMapping keyMappings[] = {
    {0, 'a', Qt::Key_A},
    {11, 'b', Qt::Key_B},
    {8, 'c', Qt::Key_C},
    {2, 'd', Qt::Key_D},
    {14, 'e', Qt::Key_E},
    {3, 'f', Qt::Key_F},
    {5, 'g', Qt::Key_G},
    {4, 'h', Qt::Key_H},
    {34, 'i', Qt::Key_I},
    {38, 'j', Qt::Key_J},
    {40, 'k', Qt::Key_K},
    {37, 'l', Qt::Key_L},
    {46, 'm', Qt::Key_M},
    {45, 'n', Qt::Key_N},
    {31, 'o', Qt::Key_O},
    {35, 'p', Qt::Key_P},
    {12, 'q', Qt::Key_Q},
    {15, 'r', Qt::Key_R},
    {1, 's', Qt::Key_S},
    {17, 't', Qt::Key_T},
    {32, 'u', Qt::Key_U},
    {9, 'v', Qt::Key_V},
    {13, 'w', Qt::Key_W},
    {7, 'x', Qt::Key_X},
    {16, 'y', Qt::Key_Y},
    {6, 'z', Qt::Key_Z},
    {29, '0', Qt::Key_0},
    {18, '1', Qt::Key_1},
    {19, '2', Qt::Key_2},
    {20, '3', Qt::Key_3},
    {21, '4', Qt::Key_4},
    {23, '5', Qt::Key_5},
    {22, '6', Qt::Key_6},
    {26, '7', Qt::Key_7},
    {28, '8', Qt::Key_8},
    {25, '9', Qt::Key_9},
    {27, '-', Qt::Key_Minus},
    {24, '=', Qt::Key_Equal},
    {33, '[', Qt::Key_BracketLeft},
    {30, ']', Qt::Key_BracketRight},
    {42, '\\', Qt::Key_Backslash},
    {41, ';', Qt::Key_Semicolon},
    {39, '\'', Qt::Key_Apostrophe},
    {50, '`', Qt::Key_QuoteLeft},
    {43, ',', Qt::Key_Comma},
    {47, '.', Qt::Key_Period},
    {44, '/', Qt::Key_Slash},
    {49, 0x20, Qt::Key_Space},
    {36, 0xff0d, Qt::Key_Return},
    {48, 0xff09, Qt::Key_Tab},
    {51, 0xff08, Qt::Key_Backspace},
    {117, 0xffff, Qt::Key_Delete},
    {53, 0xff1b, Qt::Key_Escape},
    {123, 0xff51, Qt::Key_Left},
    {126, 0xff52, Qt::Key_Up},
    {124, 0xff53, Qt::Key_Right},
    {125, 0xff54, Qt::Key_Down},
    {115, 0xff50, Qt::Key_Home},
    {119, 0xff57, Qt::Key_End},
    {116, 0xff55, Qt::Key_PageUp},
    {121, 0xff56, Qt::Key_PageDown},
    {122, 0xffbe, Qt::Key_F1},
    {120, 0xffbf, Qt::Key_F2},
    {99, 0xffc0, Qt::Key_F3},
    {118, 0xffc1, Qt::Key_F4},
    {96, 0xffc2, Qt::Key_F5},
    {97, 0xffc3, Qt::Key_F6},
    {98, 0xffc4, Qt::Key_F7},
    {100, 0xffc5, Qt::Key_F8},
    {101, 0xffc6, Qt::Key_F9},
    {109, 0xffc7, Qt::Key_F10},
    {103, 0xffc8, Qt::Key_F11},
    {111, 0xffc9, Qt::Key_F12},
    {105, 0xffca, Qt::Key_F13},
    {107, 0xffcb, Qt::Key_F14},
    {113, 0xffcc, Qt::Key_F15},
};

struct Registration {
    std::function<void()> handler;
    bool keysWanted = false;
    std::unique_ptr<X11KeyGrab> grab;
    // Set on the first attempt, so that without X11 neither the attempt nor its message on stderr
    // is repeated.
    bool triedX11 = false;
};

// Created on first use and never deleted, so the grab's destructor does not run while the program
// exits.
Registration& registration() {
    static Registration* const state = new Registration;
    return *state;
}

// Code 0 is the letter A, so a code without a row is told by a null pointer and not by a zero.
const KeyMapping* mappingOfCode(int64_t code) {
    const auto found = std::find_if(std::begin(keyMappings), std::end(keyMappings),
                                    [&](const KeyMapping& m) { return m.code == code; });
    return found == std::end(keyMappings) ? nullptr : found;
}

// Capital letters are folded first, as the table holds the lower-case symbols: 'A' (65) becomes 65
// + 32 = 97, 'a'. Symbol 0, which unshiftedKeysym gives for an unknown key, matches no row.
const KeyMapping* mappingOfKeysym(uint32_t keysym) {
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    const auto found = std::find_if(std::begin(keyMappings), std::end(keyMappings),
                                    [&](const KeyMapping& m) { return m.keysym == keysym; });
    return found == std::end(keyMappings) ? nullptr : found;
}

// The event's key symbol without Shift: from the X server's own mapping of the key when the event
// came from it, else from the Qt key (Shift-Tab is still Tab).
uint32_t unshiftedKeysym(const QKeyEvent& event) {
    Registration& state = registration();
    // X key codes fit in 8 bits, so only 1 to 255 may reach the cast. A symbol of 0 from the
    // server's mapping falls through to the Qt key.
    if (state.grab && event.nativeScanCode() > 0 && event.nativeScanCode() < 256)
        if (const uint32_t keysym = state.grab->keysymOf(uint8_t(event.nativeScanCode()))) return keysym;
    const int key = event.key() == Qt::Key_Backtab ? int(Qt::Key_Tab) : event.key();
    const auto found = std::find_if(std::begin(keyMappings), std::end(keyMappings),
                                    [&](const KeyMapping& m) { return m.qtKey == key; });
    return found == std::end(keyMappings) ? 0 : found->keysym;
}

X11KeyGrab* grabber() {
    Registration& state = registration();
    if (!state.grab && !state.triedX11) {
        state.triedX11 = true;
        // The callback clears keysWanted before the handler runs, since the flag may still be set
        // from the press before; left set, it would keep the keyboard held after a handler that
        // brought nothing up.
        state.grab.reset(X11KeyGrab::create([] {
            Registration& current = registration();
            current.keysWanted = false;
            if (current.handler) current.handler();
            // Nothing came up to type into: the keyboard goes back to the program in front.
            if (!current.keysWanted && current.grab) current.grab->releaseKeyboard();
        }));
        if (!state.grab) std::fprintf(stderr, "Zarvo: no global shortcut: it needs X11\n");
    }
    return state.grab.get();
}

}  // namespace

Combo defaultCombo() {
    Combo combo;
    combo.mods = Settings::d().getBool(SettingsKey::commandSpace) ? commandMask : controlMask | optionMask;
    return combo;
}

// The key code alone decides whether a combination counts as stored; the settings are read anew on
// each call.
Combo combo() {
    Settings& settings = Settings::d();
    const std::optional<int64_t> code = settings.intValue(SettingsKey::hotKeyCode);
    if (!code) return defaultCombo();
    Combo stored{*code, settings.getInt(SettingsKey::hotKeyMods),
                 settings.stringValue(SettingsKey::hotKeyName).value_or("Space")};
    // A mask without Control, Option or Command on a letter would take that letter from every
    // program.
    if (!acceptable(stored.keyCode, stored.mods)) return defaultCombo();
    return stored;
}

void setCombo(const Combo& combo) {
    Settings& settings = Settings::d();
    settings.setInt(SettingsKey::hotKeyCode, combo.keyCode);
    settings.setInt(SettingsKey::hotKeyMods, combo.mods);
    settings.setString(SettingsKey::hotKeyName, combo.name);
}

// The loop fixes the order of the names, whatever the bits' values: mods 0x1200 with the name "A"
// give Ctrl, Shift, A. The last name comes from the combination, not from its key code.
std::vector<std::string> keyNames(const Combo& combo) {
    std::vector<std::string> names;
    for (const auto& [mask, name] : {std::pair{controlMask, "Ctrl"}, std::pair{optionMask, "Alt"},
                                     std::pair{shiftMask, "Shift"}, std::pair{commandMask, "Super"}})
        if (combo.mods & mask) names.emplace_back(name);
    names.push_back(combo.name);
    return names;
}

std::string title(const Combo& combo) {
    std::string text;
    for (const std::string& name : keyNames(combo)) text.append(text.empty() ? "" : "-").append(name);
    return text;
}

// Modifiers without a bit here, such as the keypad's, are dropped. Ctrl and Shift held give 0x1000
// | 0x200 = 0x1200.
int64_t carbonMods(Qt::KeyboardModifiers modifiers) {
    int64_t mask = 0;
    if (modifiers & Qt::ControlModifier) mask |= controlMask;
    if (modifiers & Qt::AltModifier) mask |= optionMask;
    if (modifiers & Qt::ShiftModifier) mask |= shiftMask;
    if (modifiers & Qt::MetaModifier) mask |= commandMask;
    return mask;
}

// Goes by the symbol the key types without Shift, not by its place on the keyboard: whichever key
// types "a" gives code 0.
std::optional<int64_t> keyCode(const QKeyEvent& event) {
    const KeyMapping* mapping = mappingOfKeysym(unshiftedKeysym(event));
    if (!mapping) return std::nullopt;
    return mapping->code;
}

// The named keys come first, so Space reads "Space". The "a" key gives "A"; Escape has a code but
// no name, and its symbol 0xff1b lies past Latin-1, so it gives "?".
std::string keyName(const QKeyEvent& event) {
    if (const std::optional<int64_t> code = keyCode(event))
        for (const NamedKey& named : namedKeys)
            if (named.code == *code) return named.name;
    const uint32_t keysym = unshiftedKeysym(event);
    // Latin-1 key symbols are their own characters.
    if (keysym > 0x20 && keysym <= 0xff && keysym != 0x7f)
        return QString(QChar(char16_t(keysym))).toUpper().toStdString();
    return "?";
}

bool isFunctionKey(int64_t keyCode) {
    return std::find(functionKeys.begin(), functionKeys.end(), keyCode) != functionKeys.end();
}

// Shift alone does not count as a modifier here: mods 0x200 pass with F5 (code 96) but not with
// the letter A (code 0).
bool acceptable(int64_t keyCode, int64_t mods) {
    return (mods & (controlMask | optionMask | commandMask)) != 0 || isFunctionKey(keyCode);
}

uint32_t keysym(int64_t keyCode) {
    const KeyMapping* mapping = mappingOfCode(keyCode);
    return mapping ? mapping->keysym : 0;
}

// The default mask, Control and Option (0x1800), gives 0x04 | 0x08 = 0x0c. releaseTypedKeys tests
// the same bits the other way round.
uint16_t x11Mods(int64_t mods) {
    uint16_t mask = 0;
    if (mods & shiftMask) mask |= 0x01;  // ShiftMask
    if (mods & controlMask) mask |= 0x04;  // ControlMask
    if (mods & optionMask) mask |= 0x08;  // Mod1Mask (Alt)
    if (mods & commandMask) mask |= 0x40;  // Mod4Mask (Super)
    return mask;
}

// The handler is set first, so that it is in place for a press that arrives as soon as the grab
// holds. It stays set when the grab fails, and a later registerAgain can still make it live.
bool registerShortcut(std::function<void()> handler) {
    registration().handler = std::move(handler);
    return registerAgain();
}

// Handler and grab object are kept, which lets registerAgain pick up again; before any
// registration this does nothing.
void unregisterShortcut() {
    if (X11KeyGrab* grab = registration().grab.get()) grab->ungrab();
}

bool registerAgain() {
    const Combo current = combo();
    X11KeyGrab* grab = grabber();
    if (!grab) return false;
    switch (grab->grab(keysym(current.keyCode), x11Mods(current.mods))) {
        case X11KeyGrab::Result::grabbed: return true;
        case X11KeyGrab::Result::heldElsewhere:
            std::fprintf(stderr, "Zarvo: the global shortcut %s is held by another program\n", title(current).c_str());
            return false;
        case X11KeyGrab::Result::noKey:
            std::fprintf(stderr, "Zarvo: the global shortcut %s has no key on this keyboard\n", title(current).c_str());
            return false;
    }
    return false;
}

bool isRegistered() {
    const X11KeyGrab* grab = registration().grab.get();
    return grab && grab->grabbed();
}

uint32_t lastPressTime() {
    const X11KeyGrab* grab = registration().grab.get();
    return grab ? grab->lastPressTime() : 0;
}

// Counts only when called from within the handler: the callback clears the flag before the handler
// and reads it right after.
void keepTypedKeys() { registration().keysWanted = true; }

std::vector<HeldKey> releaseTypedKeys() {
    std::vector<HeldKey> keys;
    X11KeyGrab* grab = registration().grab.get();
    if (!grab) return keys;
    // releaseKeyboard is called even when no key was kept, so that the keyboard is let go either
    // way.
    for (const X11KeyGrab::HeldKey& held : grab->releaseKeyboard()) {
        Qt::KeyboardModifiers modifiers;
        if (held.state & 0x01) modifiers |= Qt::ShiftModifier;
        if (held.state & 0x04) modifiers |= Qt::ControlModifier;
        if (held.state & 0x08) modifiers |= Qt::AltModifier;
        if (held.state & 0x40) modifiers |= Qt::MetaModifier;
        HeldKey key{0, modifiers, {}};
        // Latin-1 key symbols are their own characters.
        if (held.keysym >= 0x20 && held.keysym <= 0xff && held.keysym != 0x7f) {
            key.text = QString(QChar(char16_t(held.keysym)));
            // Qt's codes for these keys are the upper-case characters: symbol 0x61 gives the text
            // "a" and the key 0x41, Qt::Key_A.
            key.key = key.text.toUpper().at(0).unicode();
        } else if (const KeyMapping* mapping = mappingOfKeysym(held.keysym)) {
            key.key = mapping->qtKey;
        } else {
            // A key with neither a character nor a row in the table is left out.
            continue;
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace zarvo::HotKey
