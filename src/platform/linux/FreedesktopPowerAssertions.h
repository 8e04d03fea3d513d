#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/PowerAssertions.h"

namespace velmo::platform::linux_impl {

class PortalRequest;

// Asks the desktop not to suspend on idle: first through the desktop portal's Inhibit (held until its
// request is closed), and where no portal answers through logind's idle inhibitor on the system bus
// (held as long as its descriptor is open). logind is asked too where the portal's desktop cannot
// inhibit suspend (its request answers with a failure, at once or soon after the reply). A portal that
// refuses (the user's or the desktop's no) is not asked around.
// Nothing waits for the desktop: an assertion is handed out at once while it is asked for, and one that
// is refused in the end, by the portal and logind alike, is reported lost. Main thread only.
class FreedesktopPowerAssertions : public PowerAssertions {
public:
    FreedesktopPowerAssertions();
    FreedesktopPowerAssertions(QDBusConnection sessionBus, QDBusConnection systemBus);
    ~FreedesktopPowerAssertions() override;
    FreedesktopPowerAssertions(const FreedesktopPowerAssertions&) = delete;
    FreedesktopPowerAssertions& operator=(const FreedesktopPowerAssertions&) = delete;

    // Nothing only where neither bus can be reached.
    std::optional<AssertionId> preventIdleSleep(const std::string& name) override;
    void release(AssertionId assertion) override;

private:
    struct Held {
        std::string name;
        std::unique_ptr<PortalRequest> portalRequest;  // the portal's inhibition, asked or granted
        bool portalReplied = false;                    // the portal answered the call: its request exists
        QDBusUnixFileDescriptor inhibitor;             // logind's descriptor, or invalid
    };

    void askPortal(AssertionId id);
    void askLogind(AssertionId id);
    // The desktop refused, or ended the assertion on its own.
    void lose(AssertionId id);
    QDBusConnection& systemBus();

    QDBusConnection session_;
    // Connected when logind is first asked: most launches never ask it, and connecting is a handshake
    // with the system bus that the main thread waits for.
    std::optional<QDBusConnection> system_;
    std::map<AssertionId, Held> held_;
    // Requests given back before the portal replied: closed once it has, as only then they exist.
    std::map<AssertionId, std::unique_ptr<PortalRequest>> closing_;
    AssertionId next_ = 1;
    // Parent of the pending logind calls: none is answered once the assertions are gone.
    std::unique_ptr<QObject> calls_ = std::make_unique<QObject>();
};

}  // namespace velmo::platform::linux_impl
