// Time from a press of the global shortcut to the quick bar shown with its field focused, on a real
// X server with a window manager, in front of another program's window: median and slowest of 20,
// how many of the 20 came up focused, and the load average. The press is sent by xdotool; its time
// is the X server's own time of the press, so xdotool's start is not counted (it is also given,
// counted in, as measured from starting xdotool). Run under xvfb-run; without an X server it says
// so and measures nothing.

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include "RunningApplication.h"
#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/quickbar/HotKey.h"
#include "ui/common/IconCache.h"
#include "ui/quickbar/QuickBarController.h"
#include "ui/quickbar/QuickPanel.h"
#include "ui/common/Thumbnails.h"

using namespace zarvo;
using bench::loadAverage;
using namespace std::chrono_literals;

namespace {

// The X server's time now, in milliseconds: the time stamp of a property change on a window of a
// connection of its own.
class ServerClock {
public:
    ServerClock() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~ServerClock() { xcb_disconnect(connection_); }

    uint32_t now() {
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(connection_);
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                return reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        }
        return 0;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

void printTimes(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%s: median %.1f ms, slowest %.1f ms\n", what, times[times.size() / 2], times.back());
}

}  // namespace

int main() {
    test::WindowModel fixture;
    if (!test::haveX11()) {
        std::printf("quick bar shortcut: no X server (run under xvfb-run): nothing measured\n");
        return 0;
    }
    test::WindowManager windowManager;
    if (!windowManager.running()) {
        std::printf("quick bar shortcut: openbox is missing: nothing measured\n");
        return 0;
    }
    if (!fixture.startReady()) return 1;
    IconCache icons;
    Thumbnails thumbnails;
    QuickBarController bar({fixture.model, fixture.center, fixture.timers, icons, thumbnails});
    if (!HotKey::registerShortcut([&] {
            if (bar.visible()) bar.hide();
            else bar.show(std::nullopt);
        })) {
        std::printf("quick bar shortcut: the shortcut could not be registered\n");
        return 1;
    }
    test::OtherProgramWindow other(0, 0, 1280, 800);
    ServerClock serverClock;
    test::spin(300ms);

    const std::string loadBefore = loadAverage();
    constexpr int runs = 20;
    std::vector<double> fromPress, fromStart;
    for (int run = 0; run < runs; ++run) {
        other.activate();
        test::spin(300ms);
        QElapsedTimer clock;
        clock.start();
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
        const bool shown = test::waitUntil(
            [&] { return bar.visible() && bar.panel()->isActiveWindow() && bar.field()->hasFocus(); }, 5s);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const uint32_t seen = serverClock.now();
        if (!shown) {
            std::printf("run %d: the bar did not come up with its field focused\n", run);
            bar.hide();
            continue;
        }
        fromPress.push_back(double(seen - HotKey::lastPressTime()));
        fromStart.push_back(ms);
        bar.hide();
        test::spin(200ms);
    }
    std::printf("quick bar shortcut: %zu of %d runs came up with the field focused; load average %s before, %s after\n",
                fromPress.size(), runs, loadBefore.c_str(), loadAverage().c_str());
    if (fromPress.empty()) return 1;
    printTimes("press to focused field", fromPress);
    printTimes("starting xdotool to focused field", fromStart);
    return fromPress.size() == size_t(runs) ? 0 : 1;
}
