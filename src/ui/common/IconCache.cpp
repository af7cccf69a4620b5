/*
 * Turns a name and a folder flag into a small pixmap and remembers it under a key that entries of
 * one kind share. A lookup builds the key first; on a miss it finds the MIME type, asks the icon
 * theme for that type and, failing that, draws a symbol in the kind's colour. The result is stored
 * either way, so a kind without a theme icon is not looked up again on each row.
 */
#include "ui/common/IconCache.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>

#include "ui/common/Symbols.h"

namespace zarvo {

namespace {

constexpr int iconSize = 16;

QString lowerUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower(); }

// Our own artwork for a MIME type, when the theme has none: its symbol and the kind's colour, so
// that kinds tell apart at a glance as they do in a themed desktop.
struct Fallback {
    QString symbol;
    QColor colour;
};

Fallback fallbackFor(const QMimeType& type, bool isDir) {
    if (isDir || type.inherits(QStringLiteral("inode/directory")))
        return {QStringLiteral("folder"), QColor(0x4a, 0x90, 0xd9)};
    const QString name = type.name();
    auto any = [&type](std::initializer_list<const char*> names) {
        for (const char* one : names)
            if (type.inherits(QString::fromLatin1(one))) return true;
        return false;
    };
    if (name.startsWith(QLatin1String("image/"))) return {QStringLiteral("photo"), QColor(0x8e, 0x5c, 0xc8)};
    if (name.startsWith(QLatin1String("video/"))) return {QStringLiteral("film"), QColor(0xe0, 0x66, 0x2e)};
    if (name.startsWith(QLatin1String("audio/"))) return {QStringLiteral("music.note"), QColor(0xd6, 0x3f, 0x86)};
    if (any({"application/pdf", "application/postscript"})) return {QStringLiteral("doc"), QColor(0xd2, 0x3b, 0x32)};
    if (any({"text/csv", "application/vnd.ms-excel", "application/vnd.oasis.opendocument.spreadsheet",
             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}))
        return {QStringLiteral("doc.text"), QColor(0x2e, 0x9a, 0x55)};
    if (any({"application/msword", "application/vnd.oasis.opendocument.text", "application/rtf",
             "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}))
        return {QStringLiteral("doc.text"), QColor(0x2f, 0x6f, 0xd0)};
    if (type.inherits(QStringLiteral("text/plain"))) return {QStringLiteral("doc.text"), QColor(0x6c, 0x7a, 0x89)};
    if (any({"application/zip", "application/x-tar", "application/gzip", "application/x-7z-compressed",
             "application/x-xz", "application/x-bzip2"}))
        return {QStringLiteral("archivebox"), QColor(0xa5, 0x7a, 0x4c)};
    if (type.inherits(QStringLiteral("application/x-executable")))
        return {QStringLiteral("app"), QColor(0x4f, 0x5d, 0x75)};
    return {QStringLiteral("doc"), QColor(0x9a, 0xa3, 0xad)};
}

// A null pixmap tells the caller to draw the fallback: the type is invalid, or the theme has
// neither its own icon nor the generic one.
QPixmap fromTheme(const QMimeType& type, qreal ratio) {
    if (!type.isValid()) return {};
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) return {};
    return icon.pixmap(QSize(iconSize, iconSize), ratio);
}

}  // namespace

IconCache& IconCache::shared() {
    // Never deleted, so its pixmaps are not destroyed at exit, when the application object may
    // already be gone.
    static IconCache* const cache = new IconCache();
    return *cache;
}

std::string IconCache::extension(std::string_view name) {
    const size_t dot = name.rfind('.');
    // "a.tar.gz" gives "gz"; the three refusals cover no dot, a leading dot alone and a trailing
    // dot.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot + 1));
}

// "A.PDF" and "b.pdf" share the key "pdf". A file name cannot hold a slash, so the "/dir" keys
// never meet a file's extension. The path keeps its case, as two applications may differ in case
// alone.
QString IconCache::key(std::string_view name, bool isDir, const std::function<std::string()>& path) {
    const QString ext = lowerUtf8(extension(name));
    if (!isDir) return ext;
    if (ext == QLatin1String("app")) return QStringLiteral("app:") + QString::fromStdString(path());
    if (ext.isEmpty()) return QStringLiteral("/dir");
    return QStringLiteral("/dir.") + ext;
}

QPixmap IconCache::icon(std::string_view name, bool isDir, const std::function<std::string()>& path) {
    const QString k = key(name, isDir, path);
    if (const auto found = cache_.constFind(k); found != cache_.constEnd()) return *found;
    QPixmap made = make(name, isDir, k, path);
    // Tested before the insert: at 4000 icons the next one still goes in, and at 4001 the cache is
    // cleared and then holds just the new one.
    if (cache_.size() > maxEntries) cache_.clear();
    cache_.insert(k, made);
    return made;
}

// A file is looked up under a made-up name, so "Report.PDF" becomes "x.pdf" and the rest of its
// name has no say. A folder with an extension is looked up by its real path; unless it is an
// application, the first one seen sets the icon for every folder with that extension.
QPixmap IconCache::make(std::string_view name, bool isDir, const QString& key,
                        const std::function<std::string()>& path) const {
    static const QMimeDatabase database;
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QMimeType type;
    if (isDir && key == QLatin1String("/dir")) {
        type = database.mimeTypeForName(QStringLiteral("inode/directory"));
    } else if (isDir) {
        // Folders with an extension (bundles, applications) look like what they hold.
        type = database.mimeTypeForFile(QString::fromStdString(path()));
    } else {
        // By name only: nothing is read from the file, and undeclared extensions get the
        // generic document.
        type =
            database.mimeTypeForFile(QStringLiteral("x.") + lowerUtf8(extension(name)), QMimeDatabase::MatchExtension);
    }
    QPixmap pixmap = fromTheme(type, ratio);
    if (pixmap.isNull()) {
        const Fallback fallback = fallbackFor(type, isDir);
        pixmap = QPixmap::fromImage(Symbols::twoTone(fallback.symbol, iconSize, ratio, fallback.colour, Qt::white));
    }
    // At a ratio of 2 the 16-point symbol takes 32 pixels a side; without the ratio on the pixmap
    // it would be drawn twice as large.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace zarvo
