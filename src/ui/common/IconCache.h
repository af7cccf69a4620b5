#pragma once
// File icons shared by kind of file, so that thousands of rows share a few dozen images. The icon
// comes from the file's MIME type (by name) in the icon theme, else from our own symbols, since a
// headless session has no theme. Main thread only.

#include <QHash>
#include <QPixmap>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace zarvo {

class IconCache {
public:
    static IconCache& shared();

    // Holding more than this many icons, the cache is emptied whole before the next one is stored.
    static constexpr int maxEntries = 4000;

    // The key of an entry's icon: its lower-case extension for a file (empty without one);
    // "app:" and the path for a folder named *.app; "/dir" for a folder without an extension, else
    // "/dir." and the extension.
    static QString key(std::string_view name, bool isDir, const std::function<std::string()>& path);
    // The part of the name after its last dot, as path extensions go: none for ".profile", "a." or
    // a name whose dot is its last character.
    static std::string extension(std::string_view name);

    // The icon, 16 by 16 logical pixels. `path` is asked only for folders with an extension.
    QPixmap icon(std::string_view name, bool isDir, const std::function<std::string()>& path);
    int count() const { return static_cast<int>(cache_.size()); }

private:
    QPixmap make(std::string_view name, bool isDir, const QString& key, const std::function<std::string()>& path) const;
    QHash<QString, QPixmap> cache_;
};

}  // namespace zarvo
