#include "ui/common/RowThumbnails.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "ui/common/Thumbnails.h"

namespace zarvo {

RowThumbnails::RowThumbnails(Thumbnails& thumbnails, StillShows stillShows, Changed changed, QObject* parent)
    : QObject(parent), thumbnails_(thumbnails), stillShows_(std::move(stillShows)), changed_(std::move(changed)) {}

const QPixmap* RowThumbnails::shown(int row) const {
    const auto found = shown_.constFind(row);
    return found == shown_.constEnd() ? nullptr : &*found;
}

QPixmap RowThumbnails::request(int row, int32_t id, const std::string& path, int size, const QPixmap& icon) {
    QObject*& view = views_[row];
    // A child: a thumbnail that arrives after the rows are gone finds its view gone.
    if (!view) view = new QObject(this);
    // A cached thumbnail is put before show() returns; any other later, when the row may hold
    // another entry by then.
    auto atOnce = std::make_shared<std::optional<QPixmap>>();
    auto waiting = std::make_shared<bool>(false);
    QPointer<RowThumbnails> self(this);
    const qreal ratio = qApp->devicePixelRatio();
    thumbnails_.show(path, view, size, ratio, [self, row, id, atOnce, waiting, size, ratio](const QImage& image) {
        if (!*waiting) {
            *atOnce = boxed(image, size, ratio);
            return;
        }
        if (!self || !self->stillShows_(row, id)) return;
        self->shown_.insert(row, boxed(image, size, ratio));
        self->changed_(row);
    });
    *waiting = true;
    if (!*atOnce) return icon;
    shown_.insert(row, **atOnce);
    return **atOnce;
}

QPixmap RowThumbnails::boxed(const QImage& thumbnail, int size, qreal devicePixelRatio) {
    const int side = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QImage box(side, side, QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::transparent);
    if (!thumbnail.isNull()) {
        const QSizeF drawn = QSizeF(thumbnail.size()).scaled(QSizeF(side, side), Qt::KeepAspectRatio);
        const QRectF target((side - drawn.width()) / 2, (side - drawn.height()) / 2, drawn.width(), drawn.height());
        QPainter painter(&box);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumbnail);
        painter.setPen(QPen(QColor(0, 0, 0, 70), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    box.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(box);
}

void RowThumbnails::clear() {
    for (QObject* view : std::as_const(views_)) delete view;
    views_.clear();
    shown_.clear();
}

void RowThumbnails::forgetRowsOutside(int first, int last) {
    for (auto it = views_.begin(); it != views_.end();) {
        if (it.key() < first || it.key() > last) {
            shown_.remove(it.key());
            delete it.value();
            it = views_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace zarvo
