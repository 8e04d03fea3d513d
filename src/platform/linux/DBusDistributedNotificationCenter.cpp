#include "platform/linux/DBusDistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace velmo::platform::linux_impl {

// Receives the signals of our path and interface on the application's main thread and hands them to
// the centre while it exists.
class DBusSignalReceiver : public QObject {
    Q_OBJECT
public:
    explicit DBusSignalReceiver(std::weak_ptr<DBusDistributedNotificationCenter> center)
        : center_(std::move(center)) {}

public Q_SLOTS:
    void onSignal(const QDBusMessage& message) {
        if (message.type() != QDBusMessage::SignalMessage) return;
        if (message.path() != QLatin1String(DBusDistributedNotificationCenter::objectPath) ||
            message.interface() != QLatin1String(DBusDistributedNotificationCenter::interfaceName))
            return;
        std::optional<std::string> originalName;
        const QString signature = message.signature();
        if (signature == QLatin1String("s"))
            originalName = message.arguments().at(0).toString().toStdString();
        else if (!signature.isEmpty())
            return;  // not one of ours
        if (auto center = center_.lock()) center->receive(message.member().toStdString(), originalName);
    }

private:
    std::weak_ptr<DBusDistributedNotificationCenter> center_;
};

namespace {

QString connectionName() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("velmo-notifications-%1").arg(counter.fetch_add(1) + 1);
}

// A QObject may be deleted only on its own thread; elsewhere that thread's loop deletes it.
void discard(QObject* object) {
    if (object->thread() == QThread::currentThread())
        delete object;
    else
        object->deleteLater();
}

}  // namespace

struct DBusDistributedNotificationCenter::Channel {
    QDBusConnection connection;
    QString name;  // empty for the session bus's shared connection, which is not ours to close
    DBusSignalReceiver* receiver;
};

std::shared_ptr<DBusDistributedNotificationCenter> DBusDistributedNotificationCenter::make(
    std::shared_ptr<MainLoop> mainLoop) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    auto center = std::shared_ptr<DBusDistributedNotificationCenter>(
        new DBusDistributedNotificationCenter(std::move(mainLoop)));
    // The session bus's shared connection: a connection of its own would cost the launch another
    // handshake with the bus.
    if (address && *address && QCoreApplication::instance()) {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (session.isConnected()) center->subscribe(session, QString());
    }
    return center;
}

std::shared_ptr<DBusDistributedNotificationCenter> DBusDistributedNotificationCenter::make(
    std::shared_ptr<MainLoop> mainLoop, const std::string& busAddress) {
    auto center = std::shared_ptr<DBusDistributedNotificationCenter>(
        new DBusDistributedNotificationCenter(std::move(mainLoop)));
    center->open(busAddress);
    return center;
}

DBusDistributedNotificationCenter::DBusDistributedNotificationCenter(std::shared_ptr<MainLoop> mainLoop)
    : mainLoop_(std::move(mainLoop)) {}

DBusDistributedNotificationCenter::~DBusDistributedNotificationCenter() {
    if (!channel_) return;
    channel_->connection.disconnect(QString(), QLatin1String(objectPath), QLatin1String(interfaceName),
                                    QString(), channel_->receiver, SLOT(onSignal(QDBusMessage)));
    if (!channel_->name.isEmpty()) QDBusConnection::disconnectFromBus(channel_->name);
    discard(channel_->receiver);
}

void DBusDistributedNotificationCenter::open(const std::string& busAddress) {
    // Signals reach observers through the Qt event loop, so without the application object there is
    // no way to deliver them.
    if (busAddress.empty() || !QCoreApplication::instance()) return;
    const QString name = connectionName();
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return;
    }
    subscribe(connection, name);
}

void DBusDistributedNotificationCenter::subscribe(QDBusConnection connection, const QString& ownName) {
    auto* receiver = new DBusSignalReceiver(weak_from_this());
    receiver->moveToThread(QCoreApplication::instance()->thread());
    // One subscription for every member of our interface on our path; the handler is chosen by name.
    if (!connection.connect(QString(), QLatin1String(objectPath), QLatin1String(interfaceName), QString(),
                            receiver, SLOT(onSignal(QDBusMessage)))) {
        if (!ownName.isEmpty()) QDBusConnection::disconnectFromBus(ownName);
        discard(receiver);
        return;
    }
    channel_ = std::make_unique<Channel>(Channel{connection, ownName, receiver});
}

bool DBusDistributedNotificationCenter::isAvailable() const {
    return channel_ && channel_->connection.isConnected();
}

std::string DBusDistributedNotificationCenter::memberName(const std::string& notificationName) {
    constexpr std::size_t kMaximumLength = 255;
    std::string member;
    member.reserve(notificationName.size() + 1);
    if (notificationName.empty() || (notificationName.front() >= '0' && notificationName.front() <= '9'))
        member.push_back('_');
    for (const char c : notificationName) {
        const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        member.push_back(alphanumeric ? c : '_');
    }
    if (member.size() > kMaximumLength) member.resize(kMaximumLength);
    return member;
}

ObserverToken DBusDistributedNotificationCenter::addObserver(const std::string& name, Handler handler) {
    return observers_.add(name, std::move(handler));
}

void DBusDistributedNotificationCenter::removeObserver(ObserverToken token) { observers_.remove(token); }

void DBusDistributedNotificationCenter::post(const std::string& name) {
    if (!channel_) return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(objectPath), QLatin1String(interfaceName),
                                                     QString::fromStdString(memberName(name)));
    signal << QString::fromStdString(name);
    channel_->connection.send(signal);
}

void DBusDistributedNotificationCenter::receive(const std::string& member,
                                                const std::optional<std::string>& originalName) {
    if (mainLoop_->isMainThread()) {
        deliver(member, originalName);
        return;
    }
    mainLoop_->post([weak = weak_from_this(), member, originalName] {
        if (auto self = weak.lock()) self->deliver(member, originalName);
    });
}

void DBusDistributedNotificationCenter::deliver(const std::string& member,
                                                const std::optional<std::string>& originalName) {
    // A named signal whose member does not belong to that name did not come from a centre like this.
    if (originalName && memberName(*originalName) != member) return;
    observers_.deliver([&](const std::string& name) {
        return originalName ? name == *originalName : memberName(name) == member;
    });
}

}  // namespace velmo::platform::linux_impl

#include "DBusDistributedNotificationCenter.moc"
