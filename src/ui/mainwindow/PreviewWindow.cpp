/*
 * Shows the first of the given paths as a picture, as the start of a text file or as a few lines
 * of details. A request goes from showPaths to a single worker thread, where the content is
 * loaded, and back through the application's event queue to present, which touches widgets and so
 * needs the main thread. A request number drops results that a newer request has overtaken. The
 * title changes at once, while the old content stays until the new one arrives.
 */
#include "ui/mainwindow/PreviewWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <sys/stat.h>

#include "platform/Calendar.h"
#include "platform/FormatCount.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "ui/common/IconCache.h"
#include "ui/common/Sizes.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// With no slash, npos + 1 wraps to 0 and the whole path is the name.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The folder of /a/b is /a; for /a, and for a path with no slash, it is the root.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The start of the file when it reads as text: no NUL byte in it.
std::optional<std::string> textHead(const std::string& path) {
    auto file = RegularFile::open(path);
    if (!file || file->size() == 0) return std::nullopt;
    auto head = file->read(PreviewWindow::textBytes);
    if (!head || head->empty() || head->find('\0') != std::string::npos) return std::nullopt;
    return head;
}

QString details(const std::string& path) {
    const std::string name = repairedUtf8(nameOf(path));
    QString text = qs(name);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return text + QStringLiteral("\n\nThis item is no longer there.");
    const bool folder = S_ISDIR(status.st_mode);
    static const QMimeDatabase database;
    // Only the extension is looked up, on a made-up name, so the file's content plays no part in
    // its kind.
    const QString kind = folder ? QStringLiteral("Folder")
                                : database
                                      .mimeTypeForFile(QStringLiteral("x.") + qs(IconCache::extension(name)).toLower(),
                                                       QMimeDatabase::MatchExtension)
                                      .comment();
    text += QStringLiteral("\n\nKind: ") + kind;
    if (!folder) text += QStringLiteral("\nSize: ") + qs(formatFileSize(status.st_size));
    text += QStringLiteral("\nModified: ") + qs(Calendar::mediumDateShortTime(double(status.st_mtime)));
    text += QStringLiteral("\nWhere: ") + qs(repairedUtf8(folderOf(path)));
    return text;
}

}  // namespace

// Tries a picture, then text, then details, moving on when one yields nothing: a picture that
// can't be rendered may still show as text, while an empty file or a folder ends at the details.
// Runs on the worker thread, so it must not touch a widget.
PreviewWindow::Content PreviewWindow::load(const std::string& path, QSize pixels) {
    struct stat status {};
    const bool file = ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    if (file && Thumbnails::isPreviewable(path)) {
        if (auto image = Thumbnails::render(path, pixels)) return {Content::Kind::image, std::move(*image), {}};
    }
    if (file) {
        if (auto head = textHead(path)) return {Content::Kind::text, {}, qs(repairedUtf8(*head))};
    }
    return {Content::Kind::details, {}, details(path)};
}

PreviewWindow::PreviewWindow(QWidget* parent, QWidget* keysTo) : QWidget(parent), keysTo_(keysTo) {
    // A tool window over its main window that leaves the focus where it is.
    setWindowFlags(Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(defaultWidth, defaultHeight);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    image_ = new QLabel(this);
    image_->setAlignment(Qt::AlignCenter);
    // Together with the ignored size policy this keeps a large pixmap from setting the smallest
    // size the window can shrink to.
    image_->setMinimumSize(1, 1);
    image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFocusPolicy(Qt::NoFocus);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    details_ = new QLabel(this);
    // A file name that looks like markup is shown letter by letter.
    details_->setTextFormat(Qt::PlainText);
    details_->setAlignment(Qt::AlignCenter);
    details_->setWordWrap(true);
    details_->setFont(Sizes::systemFont(13));
    details_->setContentsMargins(20, 20, 20, 20);
    stack_->addWidget(image_);
    stack_->addWidget(text_);
    stack_->addWidget(details_);
    worker_.setMaxThreadCount(1);
}

PreviewWindow::~PreviewWindow() {
    // Queued loads are dropped first, so that only one already running is waited for.
    worker_.clear();
    worker_.waitForDone();
}

void PreviewWindow::showPaths(std::vector<std::string> paths) {
    paths_ = std::move(paths);
    // Counted up before the empty case too, so that a load still running can't replace the "No
    // Selection" text.
    const uint64_t request = ++request_;
    worker_.clear();
    if (paths_.empty()) {
        loading_ = false;
        present({Content::Kind::details, {}, QStringLiteral("No Selection")});
        setWindowTitle(QStringLiteral("Preview"));
        return;
    }
    const std::string& path = paths_.front();
    QString title = qs(repairedUtf8(nameOf(path)));
    if (paths_.size() > 1) title += QStringLiteral(" (1 of %1)").arg(paths_.size());
    setWindowTitle(title);
    loading_ = true;
    const qreal ratio = devicePixelRatioF();
    // At least the default size, in device pixels: resizing only rescales the loaded picture, so
    // one loaded in a small window needs detail to spare.
    const QSize pixels = (QSize(defaultWidth, defaultHeight).expandedTo(size()) * ratio);
    QPointer<PreviewWindow> self(this);
    worker_.start([self, request, path, pixels, ratio] {
        Content content = load(path, pixels);
        content.image.setDevicePixelRatio(ratio);
        // Posted to the application rather than the window, which may be gone by then; the pointer
        // and the request number are tested on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, request, content = std::move(content)]() mutable {
                if (!self || self->request_ != request) return;
                self->loading_ = false;
                self->present(std::move(content));
            },
            Qt::QueuedConnection);
    });
}

void PreviewWindow::present(Content content) {
    // The picture is kept as loaded, so that each resize scales from it and not from an already
    // shrunken copy.
    shown_ = std::move(content);
    switch (shown_.kind) {
        case Content::Kind::image:
            stack_->setCurrentWidget(image_);
            fitImage();
            break;
        case Content::Kind::text:
            text_->setPlainText(shown_.text);
            stack_->setCurrentWidget(text_);
            break;
        case Content::Kind::details:
            details_->setText(shown_.text);
            stack_->setCurrentWidget(details_);
            break;
    }
}

// Shrinks a picture that is too large but never enlarges one. At a ratio of 2, a 400 by 400 label
// has room for 800 by 800 device pixels, so a 1600 by 1200 picture becomes 800 by 600.
void PreviewWindow::fitImage() {
    if (shown_.kind != Content::Kind::image || shown_.image.isNull()) return;
    const qreal ratio = devicePixelRatioF();
    QImage scaled = shown_.image;
    const QSize room = image_->size() * ratio;
    if (scaled.width() > room.width() || scaled.height() > room.height())
        scaled = scaled.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    image_->setPixmap(QPixmap::fromImage(scaled));
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitImage();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (keysTo_) QApplication::sendEvent(keysTo_, event);
    else QWidget::keyPressEvent(event);
}

}  // namespace zarvo
