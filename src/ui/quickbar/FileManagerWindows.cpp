#include "ui/quickbar/FileManagerWindows.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>

namespace zarvo {

namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString servicePath = QStringLiteral("/org/freedesktop/FileManager1");
// The shortcut waits for the answer: a file manager that hangs holds it up no longer than this.
constexpr int answerTimeoutMs = 500;

// The locations of the one window `wanted` in a map from windows to their locations.
template <typename Key>
std::vector<std::string> locationsAt(const QDBusArgument& map, const char* signature, const Key& wanted) {
    if (map.currentSignature() != QLatin1String(signature)) return {};
    std::vector<std::string> found;
    map.beginMap();
    while (!map.atEnd()) {
        Key window{};
        QStringList uris;
        map.beginMapEntry();
        map >> window >> uris;
        map.endMapEntry();
        if (window != wanted || !found.empty()) continue;
        for (const QString& uri : uris) found.push_back(uri.toStdString());
    }
    map.endMap();
    return found;
}

}  // namespace

FileManagerWindows::FileManagerWindows(QDBusConnection bus) : bus_(std::move(bus)) {}

QString FileManagerWindows::ownerOf(const QString& name) const {
    QDBusConnectionInterface* daemon = bus_.interface();
    if (!daemon || name.isEmpty()) return {};
    const QDBusReply<QString> owner = daemon->serviceOwner(name);
    return owner.isValid() ? owner.value() : QString();
}

std::optional<QDBusArgument> FileManagerWindows::property(const char* name) const {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, servicePath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << service << QString::fromLatin1(name);
    // Asking must never start a file manager that is not running.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, answerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
    return value.value<QDBusArgument>();
}

std::vector<std::string> FileManagerWindows::locations(const X11Window::ActiveWindow& window) const {
    const QString manager = ownerOf(service);
    if (manager.isEmpty()) return {};
    std::vector<std::string> found;
    // A window of the application that answers for the file manager, by its object path.
    if (!window.objectPath.empty() && ownerOf(QString::fromStdString(window.applicationId)) == manager) {
        if (const auto windows = property("OpenWindowsWithLocations"))
            found = locationsAt(*windows, "a{sas}", QString::fromStdString(window.objectPath));
    }
    // Ubuntu's build also names its windows by their X ids.
    if (found.empty()) {
        if (const auto windows = property("XUbuntuOpenLocationsXids"))
            found = locationsAt(*windows, "a{uas}", window.id);
    }
    return found;
}

}  // namespace zarvo
