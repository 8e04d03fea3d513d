#include "platform/linux/FreedesktopPowerAssertions.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/linux/PortalRequest.h"

namespace velmo::platform::linux_impl {

namespace {

constexpr int kTimeoutMs = 5000;
// Of the portal's flags (1 logout, 2 user switch, 4 suspend, 8 idle), suspend: the assertion keeps the
// machine from suspending on idle, not the screen from blanking.
constexpr unsigned kInhibitSuspend = 4;
// The request's answer when the desktop's side of the portal failed.
constexpr std::uint32_t kDesktopFailed = 2;

}  // namespace

FreedesktopPowerAssertions::FreedesktopPowerAssertions() : session_(QDBusConnection::sessionBus()) {}

FreedesktopPowerAssertions::FreedesktopPowerAssertions(QDBusConnection sessionBus, QDBusConnection systemBus)
    : session_(std::move(sessionBus)), system_(std::move(systemBus)) {}

FreedesktopPowerAssertions::~FreedesktopPowerAssertions() {
    while (!held_.empty()) release(held_.begin()->first);
    // The portal ends these too once this connection is gone; the request's path is known beforehand.
    for (auto& [id, request] : closing_) request->close();
}

std::optional<PowerAssertions::AssertionId> FreedesktopPowerAssertions::preventIdleSleep(
    const std::string& name) {
    const bool portal = session_.isConnected();
    if (!portal && !systemBus().isConnected()) return std::nullopt;
    const AssertionId id = next_++;
    held_[id].name = name;
    if (portal)
        askPortal(id);
    else
        askLogind(id);
    return id;
}

void FreedesktopPowerAssertions::askPortal(AssertionId id) {
    Held& held = held_.at(id);
    // Any answer of an inhibition's request is its end. The frontend answers 2 when the desktop behind
    // it failed, which is how a desktop that cannot inhibit suspend ("not supported") says so, and it
    // may say so only after its reply: logind is asked then. A 1 is the desktop's or the user's no.
    held.portalRequest = std::make_unique<PortalRequest>(
        session_, QStringLiteral("velmo%1").arg(id), [this, id](std::uint32_t response, const QVariantMap&) {
            const auto it = held_.find(id);
            if (it == held_.end()) return;
            // Over with its answer; it may go from inside its own handler.
            auto request = std::move(it->second.portalRequest);
            if (response == kDesktopFailed)
                askLogind(id);
            else
                lose(id);
        });
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalObject,
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                       QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), QString::fromStdString(held.name));
    options.insert(QStringLiteral("handle_token"), held.portalRequest->token());
    call << QString() << kInhibitSuspend << options;
    held.portalRequest->send(
        call,
        // No portal, or none that inhibits: logind is asked instead.
        [this, id](const QDBusError&) {
            closing_.erase(id);
            const auto it = held_.find(id);
            if (it == held_.end()) return;
            auto request = std::move(it->second.portalRequest);
            askLogind(id);
        },
        [this, id] {
            if (const auto closing = closing_.find(id); closing != closing_.end()) {
                auto request = std::move(closing->second);
                closing_.erase(closing);
                request->close();
                return;
            }
            if (const auto it = held_.find(id); it != held_.end()) it->second.portalReplied = true;
        });
}

QDBusConnection& FreedesktopPowerAssertions::systemBus() {
    if (!system_) system_ = QDBusConnection::systemBus();
    return *system_;
}

void FreedesktopPowerAssertions::askLogind(AssertionId id) {
    QDBusConnection& system = systemBus();
    if (!system.isConnected()) {
        lose(id);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Velmo") << QString::fromStdString(held_.at(id).name)
         << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(call, kTimeoutMs), calls_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, calls_.get(),
                     [this, id](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         // Given back meanwhile: the reply's copy of the descriptor is its last one.
                         const auto it = held_.find(id);
                         if (it == held_.end()) return;
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                         if (reply.isError() || !reply.value().isValid()) {
                             lose(id);
                             return;
                         }
                         it->second.inhibitor = reply.value();
                     });
}

void FreedesktopPowerAssertions::lose(AssertionId id) {
    held_.erase(id);
    assertionLost(id);
}

void FreedesktopPowerAssertions::release(AssertionId assertion) {
    const auto it = held_.find(assertion);
    if (it == held_.end()) return;
    Held held = std::move(it->second);
    held_.erase(it);
    if (held.portalRequest) {
        if (held.portalReplied)
            held.portalRequest->close();
        else
            closing_.emplace(assertion, std::move(held.portalRequest));
    }
    // logind ends its inhibitor once the last copy of the descriptor is closed, which is this one.
    held.inhibitor = QDBusUnixFileDescriptor();
}

}  // namespace velmo::platform::linux_impl
