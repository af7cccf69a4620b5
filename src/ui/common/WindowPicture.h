#pragma once
// A window's picture as its widgets draw it, for screenshots: a shaped window (the quick bar's
// rounded panel) is clear outside its shape, as the screen shows it.

#include <QImage>

class QWidget;

namespace zarvo {

QImage windowPicture(QWidget* window);

}  // namespace zarvo
