#pragma once
// Thumbnails of files whose contents can be shown small, made lazily: a short delay after a view
// asks, then on worker threads that make QImage only, and put into the view only while it still
// shows the same file. Failures are remembered. Both caches are bounded (the thumbnails by their
// bytes, the failures by their number) and drop their oldest entries first. Main thread only.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct ThumbnailLimits {
    qint64 imageBytes = 64LL << 20;  // of every thumbnail kept
    int failures = 20000;  // files remembered as having none
};

class Thumbnails : public QObject {
    Q_OBJECT
public:
    // Makes the image of the file at `path` that fits `pixels`, on a worker thread; nothing when
    // the file has none.
    using Generator = std::function<std::optional<QImage>(const std::string& path, QSize pixels)>;

    static constexpr int delayMs = 150;

    // The thumbnails of the process, never destroyed.
    static Thumbnails& shared();
    explicit Thumbnails(Generator generate = render, ThumbnailLimits limits = {});
    ~Thumbnails() override;

    // The size as a whole number, "|" and the path: 16|/a/b.pdf.
    static QString key(double size, std::string_view path);
    // Whether the path's extension, in lower case, is one that thumbnails are made for.
    static bool isPreviewable(std::string_view path);
    // QImageReader (within an allocation limit) or, for a PDF, its first page through poppler.
    static std::optional<QImage> render(const std::string& path, QSize pixels);

    // Asks for the thumbnail of `path` at `size` logical pixels for `view`, which `put` shows it
    // in. A cached image is put at once; otherwise, after the delay, one is made unless `view` has
    // asked for another meanwhile or is gone. `scale` is the view's device pixel ratio.
    void show(const std::string& path, QObject* view, double size, qreal scale, std::function<void(const QImage&)> put);
    // The key last asked for by `view`, if any.
    std::optional<QString> waitingKey(QObject* view) const;

    // For tests and the benchmarks.
    qint64 cachedBytes() const { return cache_.totalCost(); }
    qsizetype cachedImages() const { return cache_.count(); }
    qsizetype knownFailures() const { return none_.count(); }
    // Waits for the workers (not for the delays).
    void waitForWorkers() { workers_.waitForDone(); }

private:
    void start(const QString& key, const std::string& path, QPointer<QObject> view, QSize pixels, qreal scale,
               std::function<void(const QImage&)> put);
    void finish(const QString& key, QPointer<QObject> view, std::optional<QImage> image,
                const std::function<void(const QImage&)>& put);

    Generator generate_;
    QCache<QString, QImage> cache_;
    QCache<QString, bool> none_;
    QHash<QObject*, QString> waiting_;
    QThreadPool workers_;
};

}  // namespace zarvo
