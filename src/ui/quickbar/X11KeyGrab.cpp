#include "ui/quickbar/X11KeyGrab.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <cstdlib>
#include <memory>
#include <utility>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace zarvo {

namespace {

constexpr uint32_t numLockKeysym = 0xff7f;
constexpr uint16_t chordMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

std::vector<xcb_window_t> roots(xcb_connection_t* connection) {
    std::vector<xcb_window_t> found;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
        found.push_back(it.data->root);
    return found;
}

std::vector<uint8_t> keycodesOf(xcb_key_symbols_t* symbols, uint32_t keysym) {
    std::vector<uint8_t> codes;
    Reply<xcb_keycode_t> list(xcb_key_symbols_get_keycode(symbols, keysym), &std::free);
    for (const xcb_keycode_t* code = list.get(); code && *code != XCB_NO_SYMBOL; ++code) codes.push_back(*code);
    return codes;
}

}  // namespace

X11KeyGrab* X11KeyGrab::create(std::function<void()> onPress) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    auto* grab = new X11KeyGrab(x11->connection(), std::move(onPress));
    qGuiApp->installNativeEventFilter(grab);
    return grab;
}

X11KeyGrab::X11KeyGrab(xcb_connection_t* connection, std::function<void()> onPress)
    : connection_(connection), symbols_(xcb_key_symbols_alloc(connection)), onPress_(std::move(onPress)) {}

X11KeyGrab::~X11KeyGrab() {
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    ungrab();
    xcb_key_symbols_free(symbols_);
}

uint16_t X11KeyGrab::numLockMask() const {
    Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr), &std::free);
    if (!reply) return 0;
    const std::vector<uint8_t> numLock = keycodesOf(symbols_, numLockKeysym);
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            for (uint8_t code : numLock)
                if (code != 0 && codes[modifier * perModifier + i] == code) return uint16_t(1u << modifier);
    return 0;
}

X11KeyGrab::Result X11KeyGrab::grab(uint32_t keysym, uint16_t mods) {
    ungrab();
    keysym_ = keysym;
    mods_ = mods & chordMods;
    return take();
}

X11KeyGrab::Result X11KeyGrab::take() {
    const std::vector<uint8_t> keycodes = keycodesOf(symbols_, keysym_);
    if (keysym_ == 0 || keycodes.empty()) return Result::noKey;
    const uint16_t numLock = numLockMask();
    std::vector<uint16_t> locks{0, XCB_MOD_MASK_LOCK};
    if (numLock != 0 && numLock != XCB_MOD_MASK_LOCK)
        locks.insert(locks.end(), {numLock, uint16_t(numLock | XCB_MOD_MASK_LOCK)});

    // Every grab is checked: a BadAccess means that another client grabbed the same combination
    // first, and then none of ours stays.
    bool refused = false;
    for (xcb_window_t root : roots(connection_))
        for (uint8_t keycode : keycodes)
            for (uint16_t lock : locks) {
                const uint16_t mods = mods_ | lock;
                // The keyboard freezes at a press until the press is dealt with, so that keys typed
                // right after it wait for the window it brings up.
                xcb_void_cookie_t cookie =
                    xcb_grab_key_checked(connection_, 0, root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
                Reply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie), &std::free);
                if (error) {
                    refused = true;
                    continue;
                }
                keys_.push_back({root, keycode, mods});
            }
    if (refused) {
        ungrab();
        return Result::heldElsewhere;
    }
    return Result::grabbed;
}

void X11KeyGrab::ungrab() {
    for (const Key& key : keys_) xcb_ungrab_key(connection_, key.keycode, key.root, key.mods);
    if (!keys_.empty()) xcb_flush(connection_);
    keys_.clear();
    keyDown_ = false;
    if (holding_) letGo();
}

uint32_t X11KeyGrab::keysymOf(uint8_t keycode) const { return xcb_key_symbols_get_keysym(symbols_, keycode, 0); }

void X11KeyGrab::holdKeyboard() {
    letGoOnRelease_ = false;
    if (holding_ || lastPressTime_ == 0) return;
    xcb_window_t root =
        keys_.empty() ? xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root : keys_.front().root;
    // Keys for the program's own windows still reach them (owner events); others come to the root.
    Reply<xcb_grab_keyboard_reply_t> reply(
        xcb_grab_keyboard_reply(
            connection_,
            xcb_grab_keyboard(connection_, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr),
        &std::free);
    if (!reply || reply->status != XCB_GRAB_STATUS_SUCCESS) return;
    holding_ = true;
    kept_.clear();
}

void X11KeyGrab::letGo() {
    holding_ = false;
    letGoOnRelease_ = false;
    xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

std::vector<X11KeyGrab::HeldKey> X11KeyGrab::releaseKeyboard() {
    if (!holding_ || letGoOnRelease_) return {};
    // Let go while the shortcut's key is down, its release would go to whichever window has the
    // focus, unseen here, and the next press would pass for the key's auto-repeat.
    if (keyDown_) letGoOnRelease_ = true;
    else letGo();
    return std::exchange(kept_, {});
}

bool X11KeyGrab::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;

    if (type == XCB_MAPPING_NOTIFY) {
        auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        xcb_refresh_keyboard_mapping(symbols_, mapping);
        if (grabbed() && mapping->request != XCB_MAPPING_POINTER) {
            ungrab();
            take();
        }
        return false;  // Qt follows the mapping too
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // While the keyboard is held the passive grab cannot fire: a press of the shortcut then comes
    // like any other key, to the root or to our window with the focus.
    bool shortcutKey = false;
    for (const Key& grabbedKey : keys_)
        if (grabbedKey.keycode == key->detail && grabbedKey.root == key->root) shortcutKey = true;
    const bool atRoot = key->event == key->root;
    const bool chord = (key->state & chordMods) == mods_;

    // Its release too, when our window has the focus.
    if (shortcutKey && type == XCB_KEY_RELEASE) {
        keyDown_ = false;
        lastReleaseTime_ = key->time;
        if (letGoOnRelease_) letGo();
        return atRoot;
    }
    if (!shortcutKey || !chord) {
        if (!holding_ || !atRoot) return false;
        if (type == XCB_KEY_PRESS && !letGoOnRelease_) {
            const int column = (key->state & XCB_MOD_MASK_SHIFT) ? 1 : 0;
            uint32_t keysym = xcb_key_symbols_get_keysym(symbols_, key->detail, column);
            if (keysym == 0) keysym = xcb_key_symbols_get_keysym(symbols_, key->detail, 0);
            kept_.push_back({keysym, key->state});
        }
        return true;
    }

    // A held key repeats either as presses alone or as release-press pairs of one time stamp.
    const bool repeat = keyDown_ || (lastReleaseTime_ != 0 && key->time == lastReleaseTime_);
    keyDown_ = true;
    if (!repeat) {
        lastPressTime_ = key->time;
        holdKeyboard();
    }
    xcb_allow_events(connection_, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    if (repeat) return true;
    // The handler runs after the event has been dealt with, never inside X11's event handling.
    QMetaObject::invokeMethod(qGuiApp, onPress_, Qt::QueuedConnection);
    return true;
}

}  // namespace zarvo
