#include "ui/common/IconCache.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPalette>

#include "ui/common/Symbols.h"

namespace zarvo {

namespace {

constexpr int iconSize = 16;

QString lowerUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower(); }

// Our own artwork for a MIME type, when the theme has none.
QString fallbackSymbol(const QMimeType& type, bool isDir) {
    if (isDir || type.inherits(QStringLiteral("inode/directory"))) return QStringLiteral("folder");
    const QString name = type.name();
    if (name.startsWith(QLatin1String("image/"))) return QStringLiteral("photo");
    if (name.startsWith(QLatin1String("video/"))) return QStringLiteral("film");
    if (name.startsWith(QLatin1String("audio/"))) return QStringLiteral("music.note");
    if (type.inherits(QStringLiteral("text/plain"))) return QStringLiteral("doc.text");
    static const QStringList archives{QStringLiteral("application/zip"), QStringLiteral("application/x-tar"),
                                      QStringLiteral("application/gzip"), QStringLiteral("application/x-7z-compressed"),
                                      QStringLiteral("application/x-xz"), QStringLiteral("application/x-bzip2")};
    for (const QString& archive : archives)
        if (type.inherits(archive)) return QStringLiteral("archivebox");
    if (type.inherits(QStringLiteral("application/x-executable"))) return QStringLiteral("app");
    return QStringLiteral("doc");
}

QPixmap fromTheme(const QMimeType& type, qreal ratio) {
    if (!type.isValid()) return {};
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) return {};
    return icon.pixmap(QSize(iconSize, iconSize), ratio);
}

}  // namespace

IconCache& IconCache::shared() {
    static IconCache* const cache = new IconCache();
    return *cache;
}

std::string IconCache::extension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot + 1));
}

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
    if (cache_.size() > maxEntries) cache_.clear();
    cache_.insert(k, made);
    return made;
}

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
        type = database.mimeTypeForFile(QStringLiteral("x.") + lowerUtf8(extension(name)),
                                        QMimeDatabase::MatchExtension);
    }
    QPixmap pixmap = fromTheme(type, ratio);
    if (pixmap.isNull()) {
        const QColor colour = QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
        const QImage image = Symbols::tinted(fallbackSymbol(type, isDir), iconSize, ratio, colour);
        pixmap = QPixmap::fromImage(image);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace zarvo
