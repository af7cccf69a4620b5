#include "ui/quickbar/FinderBridge.h"

#include <QDBusConnection>

#include "ui/quickbar/FileManagerWindows.h"
#include "ui/common/X11Window.h"

namespace zarvo::FinderBridge {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> folderOfLocation(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!startsWithCaseless(uri, scheme)) return std::nullopt;
    uri.remove_prefix(scheme.size());
    const size_t pathStart = uri.find('/');
    if (pathStart == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, pathStart);
    if (!host.empty() && host != "localhost") return std::nullopt;
    const std::string_view encoded = uri.substr(pathStart);

    std::string path;
    path.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        const int high = i + 2 < encoded.size() ? hexValue(encoded[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(encoded[i + 2]) : -1;
        // A path holds no NUL byte.
        if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
        path += char(high * 16 + low);
        i += 2;
    }
    if (path.size() >= 2 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<std::string> currentFolder(const QDBusConnection& bus) {
    const std::optional<X11Window::ActiveWindow> window = X11Window::activeWindow();
    if (!window || !bus.isConnected()) return std::nullopt;
    const std::vector<std::string> locations = FileManagerWindows(bus).locations(*window);
    if (locations.empty()) return std::nullopt;
    return folderOfLocation(locations.front());
}

std::optional<std::string> currentFolder() { return currentFolder(QDBusConnection::sessionBus()); }

}  // namespace zarvo::FinderBridge
