/*
 * Turns D-Bus signals from logind into sleep, wake, lock and unlock events for the registered
 * observers. The constructor first subscribes to the sleep signal, then looks up the session and
 * watches its LockedHint property. Each signal arrives through a receiver object, is decoded by
 * sleepSignal or sessionPropertiesChanged, and ends in deliver(). locked_ holds the last known
 * lock state, so that only a real change is passed on.
 */
#include "platform/linux/LogindSystemEvents.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariantMap>

#include "platform/linux/DBusMessageReceiver.h"

namespace velmo::platform::linux_impl {

namespace {

// Applies to each blocking call separately. If logind does not answer and XDG_SESSION_ID names a
// session, ownSession waits for "auto", the named session and GetUser in turn: 3 × 3000 ms, or 9
// seconds.
constexpr int kTimeoutMs = 3000;
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Observers are keyed by the event's number as text. addObserver and deliver must both build the
// key here, or they would not match.
std::string nameOf(SystemEvent event) { return std::to_string(static_cast<int>(event)); }

QString objectPathOf(const QDBusMessage& reply) {
    // Errors and timeouts end here as an empty path, which callers read as "not found". The
    // signature "o" also guarantees the single argument that first() takes.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("o")) return {};
    return reply.arguments().first().value<QDBusObjectPath>().path();
}

QString sessionNamed(const QDBusConnection& bus, const QString& name) {
    auto call = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManager, QStringLiteral("GetSession"));
    call << name;
    return objectPathOf(bus.call(call, QDBus::Block, kTimeoutMs));
}

// The graphical session logind names as the user's display: where the lock screen shows.
QString displaySession(const QDBusConnection& bus) {
    auto user = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManager, QStringLiteral("GetUser"));
    user << static_cast<unsigned>(::getuid());
    const QString userPath = objectPathOf(bus.call(user, QDBus::Block, kTimeoutMs));
    if (userPath.isEmpty()) return {};
    auto get = QDBusMessage::createMethodCall(kLogind, userPath, kProperties, QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.login1.User") << QStringLiteral("Display");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QVariant display = reply.arguments().first().value<QDBusVariant>().variant();
    // Qt leaves a structure inside a variant undecoded, as a QDBusArgument. Its signature is
    // checked before extraction, since the reads below must match the string and object path in
    // exactly that order.
    if (display.userType() != qMetaTypeId<QDBusArgument>()) return {};
    const auto argument = display.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(so)")) return {};
    QString id;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> id >> path;
    argument.endStructure();
    // "/" stands for none.
    return id.isEmpty() || path.path() == QLatin1String("/") ? QString() : path.path();
}

// The session whose lock applies to this program. Programs started by the desktop's service manager
// (GNOME, systemd user units) are outside any session: "auto" then means the user's display session on
// current logind; older ones are asked for the session the environment names, then for the display
// session themselves.
QString ownSession(const QDBusConnection& bus) {
    QString path = sessionNamed(bus, QStringLiteral("auto"));
    if (!path.isEmpty()) return path;
    const QString named = qEnvironmentVariable("XDG_SESSION_ID");
    // "auto" is skipped because it was asked for just above.
    if (!named.isEmpty() && named != QLatin1String("auto")) path = sessionNamed(bus, named);
    if (!path.isEmpty()) return path;
    return displaySession(bus);
}

}  // namespace

LogindSystemEvents::LogindSystemEvents() : LogindSystemEvents(QDBusConnection::systemBus()) {}

LogindSystemEvents::LogindSystemEvents(QDBusConnection systemBus) : bus_(std::move(systemBus)) {
    // Without a bus there are no receivers: observers can still be added, but no event reaches
    // them.
    if (!bus_.isConnected()) return;
    sleepReceiver_ = std::make_unique<DBusMessageReceiver>([this](const QDBusMessage& message) {
        const auto arguments = message.arguments();
        // logind sends true before the machine sleeps and false after it wakes.
        if (!arguments.isEmpty()) sleepSignal(arguments.first().toBool());
    });
    bus_.connect(kLogind, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), sleepReceiver_.get(),
                 SLOT(receive(QDBusMessage)));

    sessionPath_ = ownSession(bus_);
    // Sleep and wake events keep working without a session; only lock events are missing. The path
    // is stored in a member because reading the hint and disconnecting need the same one later.
    if (sessionPath_.isEmpty()) return;
    sessionReceiver_ = std::make_unique<DBusMessageReceiver>(
        [this](const QDBusMessage& message) { sessionPropertiesChanged(message); });
    // Watched before the first read, so no change falls between them.
    bus_.connect(kLogind, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"),
                 sessionReceiver_.get(), SLOT(receive(QDBusMessage)));
    // Sets the starting state without telling observers, who hear only of later changes.
    locked_ = readLockedHint();
}

LogindSystemEvents::~LogindSystemEvents() {
    if (sleepReceiver_)
        bus_.disconnect(kLogind, kManagerPath, kManager, QStringLiteral("PrepareForSleep"),
                        sleepReceiver_.get(), SLOT(receive(QDBusMessage)));
    if (sessionReceiver_)
        bus_.disconnect(kLogind, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"),
                        sessionReceiver_.get(), SLOT(receive(QDBusMessage)));
}

ObserverToken LogindSystemEvents::addObserver(SystemEvent event, Handler handler) {
    return observers_.add(nameOf(event), std::move(handler));
}

void LogindSystemEvents::removeObserver(ObserverToken token) { observers_.remove(token); }

void LogindSystemEvents::sleepSignal(bool start) {
    deliver(start ? SystemEvent::willSleep : SystemEvent::didWake);
}

void LogindSystemEvents::sessionPropertiesChanged(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    // The arguments are the interface name, the changed values and the names of invalidated
    // properties. Changes on the object's other interfaces are ignored.
    if (arguments.size() < 3 || arguments[0].toString() != kSession) return;
    bool locked = locked_;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments[1]);
    // A property may arrive with its new value or merely be named as invalidated, in which case
    // the value has to be fetched.
    if (changed.contains(QStringLiteral("LockedHint"))) {
        locked = changed.value(QStringLiteral("LockedHint")).toBool();
    } else if (qdbus_cast<QStringList>(arguments[2]).contains(QStringLiteral("LockedHint"))) {
        locked = readLockedHint();
    } else {
        return;
    }
    // With locked_ false, a first true delivers screenLocked and a repeated true stops here.
    if (locked == locked_) return;
    // Stored before delivery, so a change that comes in while observers run is compared with the
    // new state.
    locked_ = locked;
    deliver(locked ? SystemEvent::screenLocked : SystemEvent::screenUnlocked);
}

bool LogindSystemEvents::readLockedHint() const {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogind, sessionPath_, kProperties, QStringLiteral("Get"));
    call << kSession << QStringLiteral("LockedHint");
    const QDBusReply<QDBusVariant> reply = bus_.call(call, QDBus::Block, kTimeoutMs);
    // A failed read returns the last known state, which callers see as no change.
    return reply.isValid() ? reply.value().variant().toBool() : locked_;
}

void LogindSystemEvents::deliver(SystemEvent event) {
    const std::string name = nameOf(event);
    observers_.deliver([&](const std::string& observed) { return observed == name; });
}

}  // namespace velmo::platform::linux_impl
