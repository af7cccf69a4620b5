/*
 * Finds the folder shown by the file manager's window in front. currentFolder takes the active X
 * window, asks FileManagerWindows for the location URIs of that window, and shownFolder picks one
 * of them by the window's title. A URI is split by uriParts and percent-decoded, for the name to
 * compare and again for the path to return. A step that fails gives nullopt, which ends as no
 * folder for the caller.
 */
#include "ui/quickbar/FinderBridge.h"

#include <QDBusConnection>

#include "platform/TextPieces.h"
#include "ui/common/X11Window.h"
#include "ui/quickbar/FileManagerWindows.h"

namespace zarvo::FinderBridge {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A URI's scheme, host and path, as written: "file://host/path".
struct UriParts {
    std::string_view scheme;
    std::string_view host;
    std::string_view path;
};

std::optional<UriParts> uriParts(std::string_view uri) {
    const size_t separator = uri.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const size_t pathStart = uri.find('/', separator + 3);
    if (pathStart == std::string_view::npos) return std::nullopt;
    return UriParts{uri.substr(0, separator), uri.substr(separator + 3, pathStart - separator - 3),
                    uri.substr(pathStart)};
}

std::optional<std::string> percentDecoded(std::string_view encoded) {
    std::string decoded;
    decoded.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded += encoded[i];
            continue;
        }
        // The bounds check for `high` covers both digits, since `low` is read only once `high`
        // proved valid: "%20" gives 2 * 16 + 0 = 32, a space, and a "%4" at the end gives nothing.
        const int high = i + 2 < encoded.size() ? hexValue(encoded[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(encoded[i + 2]) : -1;
        // A path holds no NUL byte.
        if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
        decoded += char(high * 16 + low);
        i += 2;
    }
    return decoded;
}

// The name a file manager gives the place: the last part of its path, or "/".
std::optional<std::string> nameOfLocation(std::string_view uri) {
    const std::optional<UriParts> parts = uriParts(uri);
    if (!parts) return std::nullopt;
    std::optional<std::string> path = percentDecoded(parts->path);
    if (!path) return std::nullopt;
    while (path->size() >= 2 && path->back() == '/') path->pop_back();
    const size_t slash = path->find_last_of('/');
    return path->size() == 1 ? *path : path->substr(slash + 1);
}

}  // namespace

std::optional<std::string> folderOfLocation(std::string_view uri) {
    const std::optional<UriParts> parts = uriParts(uri);
    if (!parts || asciiLower(parts->scheme) != "file") return std::nullopt;
    if (!parts->host.empty() && parts->host != "localhost") return std::nullopt;
    std::optional<std::string> path = percentDecoded(parts->path);
    if (path && path->size() >= 2 && path->back() == '/') path->pop_back();
    return path;
}

std::optional<std::string> shownFolder(const std::vector<std::string>& locations, std::string_view title) {
    if (locations.size() == 1) return folderOfLocation(locations.front());
    // A window with tabs lists the location of each, with nothing to tell which tab is shown; the
    // window bears the shown one's name. A name that two places share tells nothing.
    std::optional<std::string> shown;
    // Kept apart from `shown`, because a matching tab at a place that is no local folder leaves
    // `shown` empty yet still counts: a second tab of that name with a real folder then gives
    // nothing. Two tabs on the same folder agree.
    bool named = false;
    for (const std::string& uri : locations) {
        if (nameOfLocation(uri) != title) continue;
        std::optional<std::string> folder = folderOfLocation(uri);
        if (named && folder != shown) return std::nullopt;
        shown = std::move(folder);
        named = true;
    }
    return shown;
}

std::optional<std::string> currentFolder(const QDBusConnection& bus) {
    const std::optional<X11Window::ActiveWindow> window = X11Window::activeWindow();
    if (!window || !bus.isConnected()) return std::nullopt;
    return shownFolder(FileManagerWindows(bus).locations(*window), window->title);
}

std::optional<std::string> currentFolder() { return currentFolder(QDBusConnection::sessionBus()); }

}  // namespace zarvo::FinderBridge
