/*
 * Asks the bus with a blocking call whether a name is owned, keeping "no owner" (false) apart from
 * "not known" (nothing).
 */
#include "platform/linux/DBusNameOwner.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace velmo::platform::linux_impl {

std::optional<bool> busNameHasOwner(const QDBusConnection& bus, const QString& name, int timeoutMs) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << name;
    const QDBusReply<bool> owned = bus.call(ask, QDBus::Block, timeoutMs);
    // An error, a timeout or an answer that is not a boolean ends here.
    if (!owned.isValid()) return std::nullopt;
    return owned.value();
}

}  // namespace velmo::platform::linux_impl
