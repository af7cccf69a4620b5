#pragma once
// For tests and benchmarks on a real X server (xvfb-run): a small window manager of their own, so
// that focus and activation follow the rules of a desktop, another program's window to click into,
// and key presses and clicks through xdotool.

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include "support/WindowTest.h"

namespace zarvo::test {

inline bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

inline bool haveX11() { return std::getenv("DISPLAY") && QGuiApplication::platformName() == QLatin1String("xcb"); }

// openbox on the test's display, ended with the object.
class WindowManager {
public:
    WindowManager() {
        process_.setProgram(QStringLiteral("openbox"));
        process_.setArguments({QStringLiteral("--sm-disable")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(5000)) return;
        // Ready once it names itself on the root window.
        running_ = waitUntil(
            [] {
                QProcess probe;
                probe.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                probe.waitForFinished(2000);
                return probe.readAllStandardOutput().contains("window id");
            },
            std::chrono::seconds(10));
        spin(std::chrono::milliseconds(200));
    }
    ~WindowManager() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(3000);
    }
    bool running() const { return running_; }

private:
    QProcess process_;
    bool running_ = false;
};

// A window of another X client, at a place of the screen; with `owner`, a dialog of that window
// (WM_TRANSIENT_FOR).
class OtherProgramWindow {
public:
    OtherProgramWindow(int x, int y, int width, int height, uint32_t owner = XCB_WINDOW_NONE)
        : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(x), int16_t(y),
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        if (owner != XCB_WINDOW_NONE)
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_TRANSIENT_FOR,
                                XCB_ATOM_WINDOW, 32, 1, &owner);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        width_ = uint16_t(width);
        height_ = uint16_t(height);
    }
    ~OtherProgramWindow() { xcb_disconnect(connection_); }
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    // Clicks into the window, which the window manager then activates.
    bool click() {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window_),
                        QStringLiteral("20"), QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")});
    }
    // Until the window manager names the window active: on a loaded machine it may not have taken
    // the window on yet when asked first.
    bool activate() {
        return waitUntil(
            [&] {
                return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window_)}) &&
                       isActive();
            },
            std::chrono::seconds(20));
    }
    bool isActive() {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, screen->root, atom("_NET_ACTIVE_WINDOW"),
                                                    XCB_ATOM_WINDOW, 0, 1),
                                   nullptr),
            &std::free);
        if (!reply || xcb_get_property_value_length(reply.get()) != 4) return false;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get())) == window_;
    }
    uint32_t id() const { return window_; }

    // Writes a UTF-8 text property on the window, as GTK writes its own.
    void setTextProperty(const std::string& name, const std::string& value) {
        const xcb_atom_t property = atom(name), utf8 = atom("UTF8_STRING");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, property, utf8, 8, uint32_t(value.size()),
                            value.data());
        xcb_flush(connection_);
    }

    // Draws a row of tabs along the window's top, the shown one white, as a file manager with tabs
    // looks; the server keeps the drawing as the window's background, so it needs no redrawing.
    void paintTabs(const std::vector<std::string>& names, size_t shown) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_pixmap_t picture = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, screen->root_depth, picture, window_, width_, height_);
        const xcb_font_t font = xcb_generate_id(connection_);
        xcb_open_font(connection_, font, 5, "fixed");
        const xcb_gcontext_t pen = xcb_generate_id(connection_);
        const uint32_t penValues[] = {screen->white_pixel, font};
        xcb_create_gc(connection_, pen, picture, XCB_GC_FOREGROUND | XCB_GC_FONT, penValues);
        const auto fill = [&](uint32_t colour, int16_t x, int16_t y, uint16_t w, uint16_t h) {
            xcb_change_gc(connection_, pen, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t area{x, y, w, h};
            xcb_poly_fill_rectangle(connection_, picture, pen, 1, &area);
        };
        constexpr uint16_t stripHeight = 34;
        fill(screen->white_pixel, 0, 0, width_, height_);
        const uint32_t strip = 0xD8D8D8;
        fill(strip, 0, 0, width_, stripHeight);
        const uint16_t tabWidth = uint16_t(width_ / std::max<size_t>(names.size(), 1));
        for (size_t i = 0; i < names.size(); ++i) {
            const auto x = int16_t(i * tabWidth);
            const uint32_t paper = i == shown ? screen->white_pixel : strip;
            if (i == shown) fill(paper, int16_t(x + 4), 4, uint16_t(tabWidth - 8), stripHeight - 4);
            const uint32_t inkOnPaper[] = {screen->black_pixel, paper};
            xcb_change_gc(connection_, pen, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, inkOnPaper);
            xcb_image_text_8(connection_, uint8_t(names[i].size()), picture, pen,
                             int16_t(x + tabWidth / 2 - int(names[i].size()) * 3), 23, names[i].c_str());
        }
        xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXMAP, &picture);
        xcb_clear_area(connection_, 1, window_, 0, 0, 0, 0);
        xcb_free_gc(connection_, pen);
        xcb_close_font(connection_, font);
        xcb_free_pixmap(connection_, picture);
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const std::string& name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.c_str()),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
};

// A desktop panel of another X client along the top of the screen: the window manager keeps
// windows out of its strip, and the screen's available area shrinks by it.
class TopPanel {
public:
    TopPanel(int screenWidth, int height) : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->black_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, uint16_t(screenWidth),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          values);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                            32, 1, &dock);
        // left, right, top, bottom, then the start and end of each strip.
        const uint32_t strut[12] = {0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, uint32_t(screenWidth - 1), 0, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32,
                            4, strut);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~TopPanel() { xcb_disconnect(connection_); }
    TopPanel(const TopPanel&) = delete;
    TopPanel& operator=(const TopPanel&) = delete;

private:
    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

}  // namespace zarvo::test
