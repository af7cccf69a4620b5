/*
 * Registers an object and a service name on the session bus, and sends the blocking call that
 * reaches them from another process. The interface name written in Q_CLASSINFO has to equal
 * interfaceName, or the call finds no such method.
 */
#include "ui/shell/Activation.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace zarvo::Activation {

namespace {

constexpr int replyTimeoutMs = 5000;

// What the bus calls: its one slot is the interface's one method.
class Adaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.tovrick.app.Activation")
public:
    // The owner is the QObject parent, so the adaptor and its callback go when the owner does.
    Adaptor(QObject* owner, std::function<void()> show) : QObject(owner), show_(std::move(show)) {}

public Q_SLOTS:
    void Activate() { show_(); }

private:
    std::function<void()> show_;
};

}  // namespace

bool serve(QObject* owner, std::function<void()> show) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    auto* adaptor = new Adaptor(owner, std::move(show));
    // The object is registered before the name, so a caller that can find the name also finds
    // something to answer it.
    if (!bus.registerObject(QString::fromLatin1(objectPath), adaptor, QDBusConnection::ExportAllSlots)) return false;
    // Without queueing: a name another process holds stays its own.
    const auto reply =
        bus.interface()->registerService(QString::fromLatin1(serviceName), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool askRunning() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                       QString::fromLatin1(interfaceName), QStringLiteral("Activate"));
    // Blocks the calling thread for up to 5 seconds. An error or a timeout comes back as an error
    // message, which gives false.
    return bus.call(call, QDBus::Block, replyTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace zarvo::Activation

#include "Activation.moc"
