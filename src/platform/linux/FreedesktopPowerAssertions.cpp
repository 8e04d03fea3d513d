#include "platform/linux/FreedesktopPowerAssertions.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

#include "platform/linux/DBusMessageReceiver.h"

namespace velmo::platform::linux_impl {

namespace {

constexpr int kTimeoutMs = 5000;
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// Of the portal's flags (1 logout, 2 user switch, 4 suspend, 8 idle), suspend: the assertion keeps the
// machine from suspending on idle, not the screen from blanking.
constexpr unsigned kInhibitSuspend = 4;

}  // namespace

FreedesktopPowerAssertions::FreedesktopPowerAssertions()
    : FreedesktopPowerAssertions(QDBusConnection::sessionBus(), QDBusConnection::systemBus()) {}

FreedesktopPowerAssertions::FreedesktopPowerAssertions(QDBusConnection sessionBus, QDBusConnection systemBus)
    : session_(std::move(sessionBus)), system_(std::move(systemBus)) {}

FreedesktopPowerAssertions::~FreedesktopPowerAssertions() {
    while (!held_.empty()) release(held_.begin()->first);
}

std::optional<PowerAssertions::AssertionId> FreedesktopPowerAssertions::preventIdleSleep(
    const std::string& name) {
    Held held;
    const AssertionId id = next_++;
    switch (askPortal(name, held)) {
        case PortalAnswer::granted:
            break;
        case PortalAnswer::refused:
            return std::nullopt;
        case PortalAnswer::absent:
            if (!askLogind(name, held)) return std::nullopt;
            break;
    }
    held_.emplace(id, std::move(held));
    return id;
}

FreedesktopPowerAssertions::PortalAnswer FreedesktopPowerAssertions::askPortal(const std::string& name,
                                                                               Held& held) {
    if (!session_.isConnected()) return PortalAnswer::absent;
    // The request's path follows from our bus name and the token, so its Response is watched before
    // the call: a refusal can come right after the reply.
    const QString token = QStringLiteral("velmo%1").arg(next_);
    QString sender = session_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    auto refused = std::make_shared<bool>(false);
    held.responses = new DBusMessageReceiver([this, refused, path](const QDBusMessage& message) {
        const auto arguments = message.arguments();
        if (arguments.isEmpty() || arguments.first().toUInt() == 0) return;
        *refused = true;
        // A refusal after the assertion was handed out ends it: there is nothing left to release, and
        // its holder hears of it.
        for (auto it = held_.begin(); it != held_.end(); ++it)
            if (it->second.watchedPath == path) {
                const AssertionId lost = it->first;
                stopWatching(it->second);
                held_.erase(it);
                assertionLost(lost);
                break;
            }
    });
    held.watchedPath = path;
    session_.connect(kPortal, path, kRequest, QStringLiteral("Response"), held.responses,
                     SLOT(receive(QDBusMessage)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), QString::fromStdString(name));
    options.insert(QStringLiteral("handle_token"), token);
    call << QString() << kInhibitSuspend << options;
    const QDBusReply<QDBusObjectPath> reply = session_.call(call, QDBus::Block, kTimeoutMs);
    if (!reply.isValid()) {
        stopWatching(held);
        return PortalAnswer::absent;
    }
    held.portalRequest = reply.value().path();
    // One more round trip: a refusal sent with the reply arrives before its answer and is handed to
    // the watcher here, not later.
    session_.call(
        QDBusMessage::createMethodCall(kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Peer"),
                                       QStringLiteral("Ping")),
        QDBus::Block, kTimeoutMs);
    QCoreApplication::sendPostedEvents(held.responses, QEvent::MetaCall);
    if (*refused) {
        stopWatching(held);
        return PortalAnswer::refused;
    }
    if (held.portalRequest != path) {
        // An older portal picked its own path: watch that one from now on.
        session_.disconnect(kPortal, path, kRequest, QStringLiteral("Response"), held.responses,
                            SLOT(receive(QDBusMessage)));
        held.watchedPath = held.portalRequest;
        session_.connect(kPortal, held.watchedPath, kRequest, QStringLiteral("Response"), held.responses,
                         SLOT(receive(QDBusMessage)));
    }
    return PortalAnswer::granted;
}

bool FreedesktopPowerAssertions::askLogind(const std::string& name, Held& held) {
    if (!system_.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Velmo") << QString::fromStdString(name)
         << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = system_.call(call, QDBus::Block, kTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid()) return false;
    held.inhibitor = reply.value();
    return true;
}

void FreedesktopPowerAssertions::stopWatching(Held& held) {
    if (!held.responses) return;
    session_.disconnect(kPortal, held.watchedPath, kRequest, QStringLiteral("Response"), held.responses,
                        SLOT(receive(QDBusMessage)));
    // Not deleted at once: this may run inside the watcher's own slot.
    held.responses->mute();
    held.responses->deleteLater();
    held.responses = nullptr;
}

void FreedesktopPowerAssertions::release(AssertionId assertion) {
    const auto it = held_.find(assertion);
    if (it == held_.end()) return;
    Held held = std::move(it->second);
    held_.erase(it);
    if (!held.portalRequest.isEmpty()) {
        stopWatching(held);
        session_.call(
            QDBusMessage::createMethodCall(kPortal, held.portalRequest, kRequest, QStringLiteral("Close")),
            QDBus::Block, kTimeoutMs);
    }
    // logind ends its inhibitor once the last copy of the descriptor is closed, which is this one.
    held.inhibitor = QDBusUnixFileDescriptor();
}

}  // namespace velmo::platform::linux_impl
