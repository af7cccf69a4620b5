/*
 * Makes thumbnails in the background and keeps them by size and path. show() answers from cache_
 * or sets a delay, start() then runs the generator on a worker, and finish() stores the result
 * back on the object's own thread and puts it if the view still waits for that key. waiting_ holds
 * the last key of each view and decides whether a late result is wanted. Workers get copies of
 * what they need and leave the caches and waiting_ alone.
 */
#include "ui/common/Thumbnails.h"

#include <QFile>
#include <QImageReader>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <poppler-document.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <set>

#include "platform/RegularFile.h"
#include "ui/common/IconCache.h"

namespace zarvo {

namespace {

constexpr size_t maxPdfBytes = 256u << 20;
constexpr int decodeLimitMb = 64;  // what decoding one image may allocate

QSize fitting(QSize natural, QSize box) {
    if (natural.isEmpty()) return box;
    // A very flat image would lose a side: 1000 x 2 in 32 x 32 scales to 32 x 0 and is raised to
    // 32 x 1.
    return natural.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

std::optional<QImage> renderPdf(const std::string& path, QSize pixels) {
    const auto bytes = readRegularFile(path, maxPdfBytes);
    if (!bytes) return std::nullopt;
    // The document reads from these bytes without owning them, so they are declared first and
    // destroyed after it. A size up to maxPdfBytes, 268,435,456, fits in the int.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes->data(), static_cast<int>(bytes->size())));
    if (!document || document->is_locked() || document->pages() < 1) return std::nullopt;
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) return std::nullopt;
    const poppler::rectf box = page->page_rect();
    const double longest = std::max(box.width(), box.height());
    // Written as a negation so that a NaN is refused along with zero.
    if (!(longest > 0)) return std::nullopt;
    // A page is measured in points, 72 to the inch: 595 x 842 for 256 pixels gives about 21.9 dpi,
    // so that the longer side comes out at 256.
    const double dpi = 72.0 * std::max(pixels.width(), pixels.height()) / longest;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image rendered = renderer.render_page(page.get(), dpi, dpi);
    if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32) return std::nullopt;
    const QImage view(reinterpret_cast<const uchar*>(rendered.const_data()), rendered.width(), rendered.height(),
                      rendered.bytes_per_row(), QImage::Format_ARGB32);
    // view only borrows the pixels of rendered, which end with this function, so the answer needs
    // its own copy.
    return view.copy();
}

}  // namespace

Thumbnails& Thumbnails::shared() {
    static Thumbnails* const thumbnails = new Thumbnails();
    return *thumbnails;
}

Thumbnails::Thumbnails(Generator generate, ThumbnailLimits limits) : generate_(std::move(generate)) {
    cache_.setMaxCost(limits.imageBytes);
    // Each failure costs 1, so this limit is a number of files, while the one above is in bytes.
    none_.setMaxCost(limits.failures);
    workers_.setMaxThreadCount(2);
}

// A running worker still looks at this object and posts to it, so the workers must end while it is
// whole.
Thumbnails::~Thumbnails() { workers_.waitForDone(); }

QString Thumbnails::key(double size, std::string_view path) {
    return QString::number(static_cast<long long>(size)) + QLatin1Char('|') +
           QString::fromUtf8(path.data(), qsizetype(path.size()));
}

bool Thumbnails::isPreviewable(std::string_view path) {
    static const std::set<std::string, std::less<>> previewable{
        "jpg",  "jpeg", "png",  "heic", "heif", "gif", "webp", "tif", "tiff", "bmp",    "svg", "raw",   "dng",
        "cr2",  "cr3",  "nef",  "arw",  "psd",  "pdf", "mov",  "mp4", "m4v",  "avi",    "key", "pages", "numbers",
        "docx", "doc",  "xlsx", "pptx", "ppt",  "rtf", "epub", "ai",  "eps",  "sketch", "fig", "usdz"};
    const size_t slash = path.rfind('/');
    std::string ext = IconCache::extension(slash == std::string_view::npos ? path : path.substr(slash + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return previewable.count(ext) > 0;
}

std::optional<QImage> Thumbnails::render(const std::string& path, QSize pixels) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The length is checked first, since a shorter path would make the start of the comparison
    // wrap around.
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0) return renderPdf(path, pixels);
    // Opened by us, never by the reader: a FIFO or device must not block a worker.
    auto file = RegularFile::open(path);
    if (!file) return std::nullopt;
    QFile device;
    // The descriptor stays with file, which must therefore outlive device and reader.
    if (!device.open(file->fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    QImageReader reader(&device);
    reader.setAllocationLimit(decodeLimitMb);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    // Set before read(), so that a decoder able to do so makes the small image directly instead of
    // the full one.
    if (natural.isValid()) reader.setScaledSize(fitting(natural, pixels));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Needed when the reader could not tell the size beforehand and decoded the image in full.
    if (image.width() > pixels.width() || image.height() > pixels.height())
        image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QString> Thumbnails::waitingKey(QObject* view) const {
    const auto found = waiting_.constFind(view);
    if (found == waiting_.constEnd()) return std::nullopt;
    return *found;
}

void Thumbnails::show(const std::string& path, QObject* view, double size, qreal scale,
                      std::function<void(const QImage&)> put) {
    const QString k = key(size, path);
    // Connected only at a view's first request; its entry stays until it is destroyed, so later
    // requests add no second connection. The pointer serves only as a hash key there.
    if (!waiting_.contains(view)) connect(view, &QObject::destroyed, this, [this, view] { waiting_.remove(view); });
    // Noted before the cache is asked, so that even an answer at once overrides an older request
    // still under way.
    waiting_.insert(view, k);
    if (const QImage* cached = cache_.object(k)) {
        put(*cached);
        return;
    }
    // put is not called at all here, so the caller keeps what it shows already.
    if (none_.contains(k) || !isPreviewable(path)) return;
    const qreal ratio = scale > 0 ? scale : 2.0;
    const int side = std::max(1, int(std::lround(size * ratio)));
    QPointer<QObject> watched(view);
    QTimer::singleShot(delayMs, this, [this, k, path, watched, side, ratio, put = std::move(put)]() mutable {
        // Rows that scrolled past, or views now showing another file, never start.
        if (!watched || waiting_.value(watched.data()) != k) return;
        start(k, path, watched, QSize(side, side), ratio, std::move(put));
    });
}

void Thumbnails::start(const QString& key, const std::string& path, QPointer<QObject> view, QSize pixels, qreal scale,
                       std::function<void(const QImage&)> put) {
    QPointer<Thumbnails> self(this);
    // The generator is copied into the task, so the worker does not read the member.
    workers_.start([self, generate = generate_, key, path, view, pixels, scale, put = std::move(put)] {
        std::optional<QImage> image = generate(path, pixels);
        if (image) image->setDevicePixelRatio(scale);
        if (!self) return;
        // Queued to the thread of this object, where the caches may be changed. The call is
        // dropped if the object goes first.
        QMetaObject::invokeMethod(
            self.data(),
            [self, key, view, image = std::move(image), put] {
                if (self) self->finish(key, view, image, put);
            },
            Qt::QueuedConnection);
    });
}

void Thumbnails::finish(const QString& key, QPointer<QObject> view, std::optional<QImage> image,
                        const std::function<void(const QImage&)>& put) {
    if (!image || image->isNull()) {
        // The cache owns the flag and only its presence counts. The file is not tried again at
        // this size until the entry is pushed out.
        none_.insert(key, new bool(true), 1);
        return;
    }
    const qint64 bytes = std::max<qint64>(1, image->sizeInBytes());
    // A shared copy taken before the insert: the cache deletes an image at once when it costs more
    // than the whole limit, and put still needs it.
    const QImage shown = *image;
    cache_.insert(key, new QImage(std::move(*image)), bytes);
    // The image is cached even when the view has moved on, so that scrolling back finds it at
    // once.
    if (view && waiting_.value(view.data()) == key) put(shown);
}

}  // namespace zarvo
