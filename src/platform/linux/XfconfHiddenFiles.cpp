/*
 * Reads and writes one boolean of the xfconf daemon through blocking D-Bus calls. Both directions
 * build their message with the same helper and start from the same channel and property pair, so
 * they address one setting. On a disconnected bus no call is made; failures come back as nullopt
 * or false.
 */
#include "platform/linux/XfconfHiddenFiles.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace velmo::platform::linux_impl {

namespace {

constexpr int kTimeoutMs = 2000;

QDBusMessage call(const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.xfce.Xfconf"), QStringLiteral("/org/xfce/Xfconf"),
                                       QStringLiteral("org.xfce.Xfconf"), method);
    message.setArguments(arguments);
    return message;
}

// Channel first, then property: the leading arguments of both methods. setShown() copies the list
// and appends the value as the third.
const QVariantList kProperty = {QStringLiteral("thunar"), QStringLiteral("/last-show-hidden")};

}  // namespace

XfconfHiddenFiles::XfconfHiddenFiles() : XfconfHiddenFiles(QDBusConnection::sessionBus()) {}

XfconfHiddenFiles::XfconfHiddenFiles(QDBusConnection sessionBus) : session_(std::move(sessionBus)) {}

std::optional<bool> XfconfHiddenFiles::shown() {
    if (!session_.isConnected()) return std::nullopt;
    const QDBusMessage reply =
        session_.call(call(QStringLiteral("GetProperty"), kProperty), QDBus::Block, kTimeoutMs);
    // Only a missing property counts as an answer, false. A timeout also arrives as an error
    // message but gives nullopt, so "unknown" is not taken for "hidden".
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName() == QStringLiteral("org.xfce.Xfconf.Error.PropertyNotFound")
                   ? std::optional(false)
                   : std::nullopt;
    if (reply.arguments().size() != 1) return std::nullopt;
    QVariant value = reply.arguments().front();
    // Unwrapped first, since the type check below would otherwise see the QDBusVariant wrapper and
    // not the bool inside.
    if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    // Another type there is not Thunar's: it is left alone.
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

bool XfconfHiddenFiles::setShown(bool shown) {
    if (!session_.isConnected()) return false;
    QVariantList arguments = kProperty;
    arguments.append(QVariant::fromValue(QDBusVariant(shown)));
    const QDBusMessage reply =
        session_.call(call(QStringLiteral("SetProperty"), arguments), QDBus::Block, kTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace velmo::platform::linux_impl
