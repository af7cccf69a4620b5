#pragma once
// Where a window opens: fully on one screen, never larger than that screen's available area. The
// window manager's frame is counted in; until a window has been shown it is not known, so the
// frame of the last window seen stands in, and the place is put right once the real frame shows.

#include <QByteArray>
#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace zarvo::WindowPlacement {

// The screen a window opens on: its parent's when that is shown, else the one under the pointer,
// else the primary.
QScreen* screenFor(const QWidget* parent = nullptr);

// The largest client size, at most `wanted`, whose frame fits in `area` (its margins `frame`).
QSize fitted(QSize wanted, const QRect& area, const QMargins& frame);
// The frame rectangle of `frameSize` centred on `over`, moved fully into `area`.
QRect centredFrame(QSize frameSize, const QRect& over, const QRect& area);
// Beside `main` on its right, else on its left, where it fits whole; else centred over it; always
// fully in `area`.
QRect frameBeside(QSize frameSize, const QRect& main, const QRect& area);

// Sizes the window to `wanted` (bounded to its screen) and centres it on its parent (or the given
// one) when that is shown, else on the screen.
void centre(QWidget* window, QSize wanted, const QWidget* over = nullptr);
// Puts the window back where saveGeometry() found it (its client area where it was, its frame
// around it), moved fully onto a screen; false when `saved` holds no geometry.
bool restore(QWidget* window, const QByteArray& saved);
// Sizes the window to `wanted` (bounded) and puts it beside or over `main`.
void beside(QWidget* window, QSize wanted, const QWidget* main);
// Resizes the window to `wanted` bounded to its screen, keeping its place where it fits and moving
// it back fully onto the screen where it does not. A window the user cannot resize stays so.
void resizeOnScreen(QWidget* window, QSize wanted);

}  // namespace zarvo::WindowPlacement
