#pragma once
// The few window-manager hints that Qt has no call for, sent on Qt's own X11 connection. Each does
// nothing without X11.

#include <cstdint>
#include <optional>
#include <string>

class QByteArray;
class QWidget;

namespace zarvo::X11Window {

// Whether the X session runs a compositor (the selection _NET_WM_CM_S<screen> has an owner):
// only then are translucent windows drawn translucent.
bool compositorRunning();

// Shows the window on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF); before it is first shown.
void showOnEveryDesktop(QWidget* window);

// Keeps the window out of the taskbar and the pager, and so out of the window switcher
// (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER); before each time it is shown.
void keepOffTaskbar(QWidget* window);

// Asks the window manager to activate the shown window with the time of the user's action, so
// that its focus rules give the window the keyboard at once.
void activate(QWidget* window, uint32_t userTime);

// The window the window manager names active (_NET_ACTIVE_WINDOW), or for a dialog the window it
// belongs to (WM_TRANSIENT_FOR), with its title and what GTK writes on its windows: the
// application's id and the window's object path on the session bus, each empty when absent.
struct ActiveWindow {
    uint32_t id = 0;
    std::string applicationId;  // _GTK_APPLICATION_ID
    std::string objectPath;  // _GTK_WINDOW_OBJECT_PATH
    std::string title;  // _NET_WM_NAME
};
std::optional<ActiveWindow> activeWindow();

// What a native event of a window tells of the keyboard's focus.
enum class Focus {
    unrelated,
    gained,
    // A keyboard grab began or ended: the focus itself stayed where it was.
    grabbed,
};
Focus focusChange(const QByteArray& eventType, const void* message);

}  // namespace zarvo::X11Window
