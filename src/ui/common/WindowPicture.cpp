#include "ui/common/WindowPicture.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace zarvo {

QImage windowPicture(QWidget* window) {
    QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRegion shape = window->mask();
    if (picture.isNull() || shape.isEmpty()) return picture;
    // The painter works in the window's points; the picture may hold more pixels than that.
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setClipRegion(QRegion(window->rect()).subtracted(shape));
    painter.fillRect(window->rect(), Qt::transparent);
    return picture;
}

}  // namespace zarvo
