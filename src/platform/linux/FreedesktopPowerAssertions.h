#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <map>
#include <memory>
#include <optional>

#include "platform/PowerAssertions.h"

namespace velmo::platform::linux_impl {

class PortalRequest;

// Asks the desktop not to suspend on idle: first through the desktop portal's Inhibit (held until its
// request is closed), and where no portal answers through logind's idle inhibitor on the system bus
// (held as long as its descriptor is open). logind is asked too where the portal's desktop cannot
// inhibit suspend (its request answers with a failure, at once or soon after the reply); if logind
// refuses as well, an inhibition already handed out is reported lost. A portal that refuses (the
// user's or the desktop's no) is not asked around. Main thread only; each call waits a few seconds at
// most.
class FreedesktopPowerAssertions : public PowerAssertions {
public:
    FreedesktopPowerAssertions();
    FreedesktopPowerAssertions(QDBusConnection sessionBus, QDBusConnection systemBus);
    ~FreedesktopPowerAssertions() override;
    FreedesktopPowerAssertions(const FreedesktopPowerAssertions&) = delete;
    FreedesktopPowerAssertions& operator=(const FreedesktopPowerAssertions&) = delete;

    std::optional<AssertionId> preventIdleSleep(const std::string& name) override;
    void release(AssertionId assertion) override;

private:
    struct Held {
        std::unique_ptr<PortalRequest> portalRequest;  // the portal's inhibition, or none
        QDBusUnixFileDescriptor inhibitor;             // logind's descriptor, or invalid
    };
    enum class PortalAnswer { granted, refused, unsupported, absent };

    PortalAnswer askPortal(AssertionId id, const std::string& name, Held& held);
    bool askLogind(const std::string& name, Held& held);
    QDBusConnection& systemBus();

    QDBusConnection session_;
    // Connected when logind is first asked: most launches never ask it, and connecting is a handshake
    // with the system bus that the main thread waits for.
    std::optional<QDBusConnection> system_;
    std::map<AssertionId, Held> held_;
    AssertionId next_ = 1;
};

}  // namespace velmo::platform::linux_impl
