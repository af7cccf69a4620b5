#pragma once
// A passive key grab on every root window of Qt's X11 connection, with the presses it catches.
// The grab is taken once for each state of Caps Lock and NumLock, which X11 counts as modifiers;
// presses that the key's auto-repeat makes are dropped; the grab follows changes of the keyboard
// mapping. Only with the xcb platform.

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <vector>

struct xcb_connection_t;
typedef struct _XCBKeySymbols xcb_key_symbols_t;

namespace zarvo {

class X11KeyGrab : public QAbstractNativeEventFilter {
public:
    enum class Result { grabbed, heldElsewhere, noKey };

    // Nothing without an X11 connection.
    static X11KeyGrab* create(std::function<void()> onPress);
    ~X11KeyGrab() override;

    // Replaces any grab of this object. `mods` is an X11 modifier mask.
    Result grab(uint32_t keysym, uint16_t mods);
    void ungrab();
    bool grabbed() const { return !keys_.empty(); }
    // The server time of the last press that fired.
    uint32_t lastPressTime() const { return lastPressTime_; }
    // The unshifted key symbol of a key code of this server, 0 for none.
    uint32_t keysymOf(uint8_t keycode) const;

    // From each press of the shortcut on, the keyboard is held: key presses that no window of this
    // program gets are kept, until releaseKeyboard(). The keyboard itself goes back once the
    // shortcut's key is up.
    struct HeldKey {
        uint32_t keysym;  // with Shift applied
        uint16_t state;  // X11 modifier mask
    };
    // Lets the keyboard go; answers what was kept, in order.
    std::vector<HeldKey> releaseKeyboard();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11KeyGrab(xcb_connection_t* connection, std::function<void()> onPress);
    uint16_t numLockMask() const;
    void holdKeyboard();
    void letGo();
    Result take();

    struct Key {
        uint32_t root;
        uint8_t keycode;
        uint16_t mods;
    };

    xcb_connection_t* connection_;
    xcb_key_symbols_t* symbols_;
    std::function<void()> onPress_;
    uint32_t keysym_ = 0;
    uint16_t mods_ = 0;
    std::vector<Key> keys_;
    bool keyDown_ = false;  // the shortcut's key, as its presses and releases tell
    bool holding_ = false;
    bool letGoOnRelease_ = false;
    std::vector<HeldKey> kept_;
    uint32_t lastReleaseTime_ = 0;
    uint32_t lastPressTime_ = 0;
};

}  // namespace zarvo
