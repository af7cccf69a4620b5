// Time from a press of the global shortcut to the quick bar shown with its field focused, on a real
// X server with a window manager, in front of another program's window: median and slowest of 20.
// The press is sent by xdotool, whose start is counted in. Run under xvfb-run; without an X server
// it says so and measures nothing.

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/HotKey.h"
#include "ui/IconCache.h"
#include "ui/QuickBarController.h"
#include "ui/QuickPanel.h"
#include "ui/Thumbnails.h"

using namespace zarvo;
using namespace std::chrono_literals;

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
    test::spin(300ms);

    std::vector<double> times;
    for (int run = 0; run < 20; ++run) {
        other.activate();
        test::spin(300ms);
        QElapsedTimer clock;
        clock.start();
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
        const bool shown = test::waitUntil([&] {
            return bar.visible() && bar.panel()->isActiveWindow() && bar.field()->hasFocus();
        }, 5s);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!shown) {
            std::printf("run %d: the bar did not come up with its field focused\n", run);
            continue;
        }
        times.push_back(ms);
        bar.hide();
        test::spin(200ms);
    }
    if (times.empty()) return 1;
    std::sort(times.begin(), times.end());
    std::printf("quick bar shortcut to focused field: %zu runs, median %.1f ms, slowest %.1f ms\n", times.size(),
                times[times.size() / 2], times.back());
    return 0;
}
