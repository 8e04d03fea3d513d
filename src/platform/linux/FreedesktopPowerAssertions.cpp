#include "platform/linux/FreedesktopPowerAssertions.h"

#include <QDBusMessage>
#include <QDBusReply>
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
}

std::optional<PowerAssertions::AssertionId> FreedesktopPowerAssertions::preventIdleSleep(
    const std::string& name) {
    Held held;
    const AssertionId id = next_++;
    switch (askPortal(id, name, held)) {
        case PortalAnswer::granted:
            break;
        case PortalAnswer::refused:
            return std::nullopt;
        case PortalAnswer::absent:
        case PortalAnswer::unsupported:
            if (!askLogind(name, held)) return std::nullopt;
            break;
    }
    held_.emplace(id, std::move(held));
    return id;
}

FreedesktopPowerAssertions::PortalAnswer FreedesktopPowerAssertions::askPortal(AssertionId id,
                                                                               const std::string& name,
                                                                               Held& held) {
    if (!session_.isConnected()) return PortalAnswer::absent;
    auto answer = std::make_shared<std::optional<std::uint32_t>>();
    // Any answer of an inhibition's request is its end. The frontend answers 2 when the desktop behind
    // it failed, which is how a desktop that cannot inhibit suspend ("not supported") says so, and it
    // may say so only after its reply: logind is asked then. A 1 is the desktop's or the user's no.
    held.portalRequest =
        std::make_unique<PortalRequest>(session_, QStringLiteral("velmo%1").arg(id),
                                        [this, answer, id, name](std::uint32_t response, const QVariantMap&) {
                                            *answer = response;
                                            // Before the assertion was handed out, preventIdleSleep decides.
                                            const auto it = held_.find(id);
                                            if (it == held_.end()) return;
                                            auto request = std::move(it->second.portalRequest);
                                            if (response == kDesktopFailed && askLogind(name, it->second))
                                                return;
                                            held_.erase(it);
                                            assertionLost(id);
                                        });
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalObject,
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                       QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), QString::fromStdString(name));
    options.insert(QStringLiteral("handle_token"), held.portalRequest->token());
    call << QString() << kInhibitSuspend << options;
    if (held.portalRequest->sendAndWait(call, kTimeoutMs)) {
        held.portalRequest.reset();
        return PortalAnswer::absent;
    }
    if (*answer) {
        held.portalRequest.reset();
        return **answer == kDesktopFailed ? PortalAnswer::unsupported : PortalAnswer::refused;
    }
    return PortalAnswer::granted;
}

QDBusConnection& FreedesktopPowerAssertions::systemBus() {
    if (!system_) system_ = QDBusConnection::systemBus();
    return *system_;
}

bool FreedesktopPowerAssertions::askLogind(const std::string& name, Held& held) {
    QDBusConnection& system = systemBus();
    if (!system.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Velmo") << QString::fromStdString(name)
         << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = system.call(call, QDBus::Block, kTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid()) return false;
    held.inhibitor = reply.value();
    return true;
}

void FreedesktopPowerAssertions::release(AssertionId assertion) {
    const auto it = held_.find(assertion);
    if (it == held_.end()) return;
    Held held = std::move(it->second);
    held_.erase(it);
    if (held.portalRequest) held.portalRequest->close(kTimeoutMs);
    // logind ends its inhibitor once the last copy of the descriptor is closed, which is this one.
    held.inhibitor = QDBusUnixFileDescriptor();
}

}  // namespace velmo::platform::linux_impl
