/*
 * Gives each list row a thumbnail by asking Thumbnails with one placeholder QObject per row as the
 * view, and keeps the finished pixmaps by row number. request() answers the boxed thumbnail when
 * it is at hand, else the icon; one that comes later goes into shown_ and is announced through
 * changed_, so that shown() finds it at the next drawing. boxed() turns an image into a square, as
 * a framed picture or a folded sheet. Both hashes are keyed by row and not by entry, so clear() is
 * needed when the rows get other entries.
 */
#include "ui/common/RowThumbnails.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "ui/common/IconCache.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {

namespace {

// Files whose thumbnail is a page of a document.
bool isDocument(const std::string& path) {
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole path counts as the
    // name.
    std::string ext = IconCache::extension(path.substr(path.rfind('/') + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "pdf";
}

}  // namespace

RowThumbnails::RowThumbnails(Thumbnails& thumbnails, StillShows stillShows, Changed changed, QObject* parent)
    : QObject(parent), thumbnails_(thumbnails), stillShows_(std::move(stillShows)), changed_(std::move(changed)) {}

const QPixmap* RowThumbnails::shown(int row) const {
    const auto found = shown_.constFind(row);
    // The pointer leads into the hash, so it must be used before the next insert or removal.
    return found == shown_.constEnd() ? nullptr : &*found;
}

QPixmap RowThumbnails::request(int row, int32_t id, const std::string& path, int size, const QPixmap& icon) {
    // A row keeps one view for all its requests: asking again with another path or size replaces
    // the key that Thumbnails holds for this view, and the earlier image is not put any more.
    QObject*& view = views_[row];
    // A child: a thumbnail that arrives after the rows are gone finds its view gone.
    if (!view) view = new QObject(this);
    // A cached thumbnail is put before show() returns; any other later, when the row may hold
    // another entry by then.
    auto atOnce = std::make_shared<std::optional<QPixmap>>();
    // False while show() runs. It is shared with the callback, since that may run long after this
    // call has returned.
    auto waiting = std::make_shared<bool>(false);
    QPointer<RowThumbnails> self(this);
    const qreal ratio = qApp->devicePixelRatio();
    const bool document = isDocument(path);
    thumbnails_.show(path, view, size, ratio,
                     [self, row, id, atOnce, waiting, size, ratio, icon, document](const QImage& image) {
                         // Still inside show(): the pixmap goes back as request()'s own answer, so
                         // changed_ is not called.
                         if (!*waiting) {
                             *atOnce = boxed(image, size, ratio, icon, document);
                             return;
                         }
                         if (!self || !self->stillShows_(row, id)) return;
                         // Stored before changed_ runs, so that a view drawing the row again finds
                         // the pixmap through shown().
                         self->shown_.insert(row, boxed(image, size, ratio, icon, document));
                         self->changed_(row);
                     });
    *waiting = true;
    if (!*atOnce) return icon;
    shown_.insert(row, **atOnce);
    return **atOnce;
}

bool RowThumbnails::mostlyWhite(const QImage& picture) {
    if (picture.isNull()) return false;
    // Without premultiplied alpha, so that a half transparent white pixel still reads as 255 and
    // not as a grey.
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
    qint64 seen = 0, white = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(line[x]) < 128) continue;
            ++seen;
            white += qRed(line[x]) >= 225 && qGreen(line[x]) >= 225 && qBlue(line[x]) >= 225;
        }
    }
    // In whole numbers: of 10,000 counted pixels 8,500 white ones are enough (850,000 >= 850,000),
    // 8,499 are not. A picture with no pixel of at least half opacity counts nothing and is not
    // white.
    return seen > 0 && white * 100 >= seen * 85;
}

QPixmap RowThumbnails::boxed(const QImage& thumbnail, int size, qreal devicePixelRatio, const QPixmap& kind,
                             bool document) {
    // The box is measured in device pixels: size 16 at ratio 1.5 gives a side of 24. At least 1,
    // since an image without pixels could not be painted on.
    const int side = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QImage box(side, side, QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::transparent);
    if (!thumbnail.isNull()) {
        // Scales up as well as down: 200 x 100 in a side of 24 becomes 24 x 12, with 6 clear
        // pixels above and below.
        const QSizeF drawn = QSizeF(thumbnail.size()).scaled(QSizeF(side, side), Qt::KeepAspectRatio);
        const QRectF target((side - drawn.width()) / 2, (side - drawn.height()) / 2, drawn.width(), drawn.height());
        QPainter painter(&box);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumbnail);
        painter.setBrush(Qt::NoBrush);
        if (!document && !mostlyWhite(thumbnail)) {
            painter.setPen(QPen(QColor(0, 0, 0, 70), 1));
            // Moved in by half a pixel, so that the one pixel wide line covers the outermost
            // pixels of the picture and does not spill over its edge.
            painter.drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
        } else {
            // A sheet: its top right corner folded over, its edge drawn darker than a picture's.
            const QRectF sheet = target.adjusted(0.5, 0.5, -0.5, -0.5);
            // A sheet 17 wide at ratio 1 gets a fold of 5.1; a very narrow one still gets 3
            // logical pixels.
            const qreal fold = std::max(3.0 * devicePixelRatio, sheet.width() * 0.3);
            const QPointF foldStart(sheet.right() - fold, sheet.top()), foldEnd(sheet.right(), sheet.top() + fold);
            const QPointF outline[] = {sheet.topLeft(), foldStart, foldEnd, sheet.bottomRight(), sheet.bottomLeft()};
            QPainterPath corner;
            corner.moveTo(foldStart);
            // The outer corner of target and not of sheet, so that the half pixel outside the
            // outline is erased too.
            corner.lineTo(target.topRight());
            corner.lineTo(foldEnd);
            corner.closeSubpath();
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillPath(corner, Qt::transparent);
            // Back to normal before the outline is drawn, which Clear mode would erase instead.
            // Antialiasing comes on only now, so the corner was cut in whole pixels.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setRenderHint(QPainter::Antialiasing);
            const QPen edge(QColor(0, 0, 0, 120), std::max<qreal>(1.0, devicePixelRatio * 0.75));
            painter.setPen(edge);
            painter.drawPolygon(outline, 5);
            const QPointF flap[] = {foldStart, QPointF(foldStart.x(), foldEnd.y()), foldEnd};
            // Set after the outline: a brush there would have painted over the page.
            painter.setBrush(QColor(0xd8, 0xd8, 0xd8));
            painter.drawPolygon(flap, 3);
            if (!kind.isNull()) {
                // The kind's badge in the bottom right corner of the box, over the sheet.
                const qreal badge = std::round(side * 0.625);
                painter.drawPixmap(QRectF(side - badge, side - badge, badge, badge), kind, QRectF(kind.rect()));
            }
        }
    }
    // Set last, because a painter on an image with a ratio would scale all the device pixel
    // coordinates above once more.
    box.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(box);
}

void RowThumbnails::clear() {
    // Deleting a view makes Thumbnails forget its key, so a timer or worker still under way for it
    // puts nothing.
    for (QObject* view : std::as_const(views_)) delete view;
    views_.clear();
    shown_.clear();
}

void RowThumbnails::forgetRowsOutside(int first, int last) {
    for (auto it = views_.begin(); it != views_.end();) {
        if (it.key() < first || it.key() > last) {
            shown_.remove(it.key());
            delete it.value();
            // erase() answers the next entry, so only the other branch steps on. Rows first and
            // last themselves are kept.
            it = views_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace zarvo
