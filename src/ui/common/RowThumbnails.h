#pragma once
// The thumbnails of a list's rows, for the models that list found entries. Each row that asks
// stands for one image view of Thumbnails, so that what is on its way to a row that shows another
// entry by then is dropped; a cached thumbnail is answered at once, any other is put into the row
// later, only while the row still shows the entry it was asked for. Main thread only.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <cstdint>
#include <functional>
#include <string>

namespace zarvo {

class Thumbnails;

class RowThumbnails : public QObject {
public:
    // Whether `row` still shows the entry `id`.
    using StillShows = std::function<bool(int row, int32_t id)>;
    // A thumbnail was put into `row`: the view draws it again.
    using Changed = std::function<void(int row)>;

    RowThumbnails(Thumbnails& thumbnails, StillShows stillShows, Changed changed, QObject* parent);

    // The thumbnail already put into the row, if any.
    const QPixmap* shown(int row) const;
    // Asks for the thumbnail of the file at `path` that `row` shows as `id`, `size` logical pixels
    // big: answers it when it is at hand, else `icon`, the icon of its kind.
    QPixmap request(int row, int32_t id, const std::string& path, int size, const QPixmap& icon);
    // The thumbnail as a row shows it: centred in the icon's square box of `size` logical pixels,
    // so that the name beside it keeps its place, with a thin edge that keeps a white page apart
    // from a white row. At row sizes a page shows little but white, so a page (a document's, or
    // any picture that is mostly white) is drawn as a sheet with a folded corner and carries the
    // icon of its kind as a badge.
    static QPixmap boxed(const QImage& thumbnail, int size, qreal devicePixelRatio, const QPixmap& kind = {},
                         bool document = false);
    // Whether most of the picture is white, as a page with little on it is.
    static bool mostlyWhite(const QImage& picture);
    // The rows show other entries now: nothing on its way reaches them.
    void clear();
    // Rows that left the screen, as for reused views.
    void forgetRowsOutside(int first, int last);

private:
    Thumbnails& thumbnails_;
    StillShows stillShows_;
    Changed changed_;
    QHash<int, QObject*> views_;
    QHash<int, QPixmap> shown_;
};

}  // namespace zarvo
