#include "ui/quickbar/FileManagerWindows.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>

namespace zarvo {

namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString servicePath = QStringLiteral("/org/freedesktop/FileManager1");
// The shortcut waits for the whole lookup: a file manager that hangs holds it up no longer than this.
constexpr std::chrono::milliseconds answerBudget{500};

// The locations of the one window `wanted` in a map from windows to their locations.
template <typename Key>
std::vector<std::string> locationsAt(const QVariant& value, const char* signature, const Key& wanted) {
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return {};
    const QDBusArgument map = value.value<QDBusArgument>();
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

// The value in a reply to Properties.Get.
QVariant valueOf(const QDBusMessage& reply) {
    if (reply.arguments().size() != 1) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

}  // namespace

FileManagerWindows::FileManagerWindows(QDBusConnection bus) : bus_(std::move(bus)) {}

std::optional<QDBusMessage> FileManagerWindows::call(const QDBusMessage& message, const QDeadlineTimer& deadline) const {
    const qint64 remaining = deadline.remainingTime();
    if (remaining <= 0) return std::nullopt;
    QDBusMessage reply = bus_.call(message, QDBus::Block, int(remaining));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType error = QDBusError(reply).type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut ||
            error == QDBusError::Disconnected)
            return std::nullopt;
    }
    return reply;
}

QString FileManagerWindows::ownerOf(const QString& name, const QDeadlineTimer& deadline) const {
    if (name.isEmpty()) return {};
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << name;
    const std::optional<QDBusMessage> reply = call(ask, deadline);
    if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() != 1) return {};
    return reply->arguments().first().toString();
}

std::optional<QDBusMessage> FileManagerWindows::property(const char* name, const QDeadlineTimer& deadline) const {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        service, servicePath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << service << QString::fromLatin1(name);
    // Asking must never start a file manager that is not running.
    ask.setAutoStartService(false);
    return call(ask, deadline);
}

std::vector<std::string> FileManagerWindows::locations(const X11Window::ActiveWindow& window) const {
    const QDeadlineTimer deadline(answerBudget);
    const QString manager = ownerOf(service, deadline);
    if (manager.isEmpty()) return {};
    // A window of the application that answers for the file manager, by its object path. A file
    // manager that gave this list has named all its windows, and one that gave no answer in time
    // is not asked again: only one without the list is asked for the other.
    if (!window.objectPath.empty() && ownerOf(QString::fromStdString(window.applicationId), deadline) == manager) {
        const std::optional<QDBusMessage> reply = property("OpenWindowsWithLocations", deadline);
        if (!reply) return {};
        if (reply->type() == QDBusMessage::ReplyMessage)
            return locationsAt(valueOf(*reply), "a{sas}", QString::fromStdString(window.objectPath));
    }
    // Ubuntu's build also names its windows by their X ids.
    const std::optional<QDBusMessage> reply = property("XUbuntuOpenLocationsXids", deadline);
    if (!reply || reply->type() != QDBusMessage::ReplyMessage) return {};
    return locationsAt(valueOf(*reply), "a{uas}", window.id);
}

}  // namespace zarvo
