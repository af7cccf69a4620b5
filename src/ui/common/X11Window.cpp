#include "ui/common/X11Window.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace zarvo::X11Window {

namespace {

xcb_connection_t* connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// At most `longs` 32-bit units of the property; nothing when the window or the property is gone.
PropertyReply property(xcb_connection_t* c, xcb_window_t window, const char* name, xcb_atom_t type, uint32_t longs) {
    return PropertyReply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(c, name), type, 0, longs), nullptr), &std::free);
}

// A text property whole, or empty: a cut-off text could only match by accident.
std::string textProperty(xcb_connection_t* c, xcb_window_t window, const char* name) {
    const PropertyReply reply = property(c, window, name, XCB_GET_PROPERTY_TYPE_ANY, 1024);
    if (!reply || reply->format != 8 || reply->bytes_after != 0) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       size_t(xcb_get_property_value_length(reply.get())));
}

// A property that names one window, or none.
xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t window, const char* name) {
    const PropertyReply reply = property(c, window, name, XCB_ATOM_WINDOW, 1);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4) return XCB_WINDOW_NONE;
    xcb_window_t named = XCB_WINDOW_NONE;
    std::memcpy(&named, xcb_get_property_value(reply.get()), sizeof named);
    return named;
}

}  // namespace

bool compositorRunning() {
    xcb_connection_t* c = connection();
    if (!c) return false;
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++screen) {
        const xcb_atom_t selection = atom(c, "_NET_WM_CM_S" + std::to_string(screen));
        if (selection == XCB_ATOM_NONE) continue;
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
        if (owner && owner->owner != XCB_WINDOW_NONE) return true;
    }
    return false;
}

void showOnEveryDesktop(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    const uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom(c, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    xcb_flush(c);
}

void keepOffTaskbar(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    // Qt adds its own states to these when it maps the window.
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom(c, "_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(c);
}

void activate(QWidget* window, uint32_t userTime) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom(c, "_NET_WM_USER_TIME"),
                        XCB_ATOM_CARDINAL, 32, 1, &userTime);
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = atom(c, "_NET_ACTIVE_WINDOW");
    // As the user's own action: the shortcut's press.
    message.data.data32[0] = 2;
    message.data.data32[1] = userTime;
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

std::optional<ActiveWindow> activeWindow() {
    xcb_connection_t* c = connection();
    if (!c) return std::nullopt;
    const xcb_window_t root = rootOf(c);
    ActiveWindow active;
    active.id = windowProperty(c, root, "_NET_ACTIVE_WINDOW");
    if (active.id == XCB_WINDOW_NONE) return std::nullopt;
    // A dialog stands for the window it belongs to; a few hops at most, as owners can form a loop.
    // An owner that is the root names the whole application, not one of its windows.
    for (int hop = 0; hop < 8; ++hop) {
        const xcb_window_t owner = windowProperty(c, active.id, "WM_TRANSIENT_FOR");
        if (owner == XCB_WINDOW_NONE || owner == root || owner == active.id) break;
        active.id = owner;
    }
    active.applicationId = textProperty(c, active.id, "_GTK_APPLICATION_ID");
    active.objectPath = textProperty(c, active.id, "_GTK_WINDOW_OBJECT_PATH");
    active.title = textProperty(c, active.id, "_NET_WM_NAME");
    return active;
}

Focus focusChange(const QByteArray& eventType, const void* message) {
    if (eventType != "xcb_generic_event_t" || !message) return Focus::unrelated;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT) return Focus::unrelated;
    // Focus in and out events share one layout.
    const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
    if (focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB) return Focus::grabbed;
    // A pointer crossing the window while the focus lies elsewhere is no gain.
    if (type == XCB_FOCUS_IN && focus->detail != XCB_NOTIFY_DETAIL_POINTER) return Focus::gained;
    return Focus::unrelated;
}

}  // namespace zarvo::X11Window
