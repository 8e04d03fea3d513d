#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// A private D-Bus message bus: a dbus-daemon child listening in a temporary folder, killed with the
// object. Session kind by default; the system kind stands in for the machine's system bus (its policy
// lets the test's own user own names). Tests point DBUS_SESSION_BUS_ADDRESS or
// DBUS_SYSTEM_BUS_ADDRESS at address().
class PrivateBus {
public:
    enum class Kind { session, system };

    explicit PrivateBus(Kind kind = Kind::session);
    // A bus that starts services on request from the service files in the folder (and from no
    // other), as a session's bus starts those of the system.
    PrivateBus(Kind kind, const std::filesystem::path& serviceFolder);
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus runs, else why it does not.
    const std::string& problem() const { return problem_; }
    const std::string& address() const { return address_; }

    // Kills the daemon, as a lost bus would look to its clients.
    void stop();

private:
    TempDir dir_;
    std::optional<ChildProcess> daemon_;  // after the folder: it ends before its log goes
    std::string address_;
    std::string problem_;
};

}  // namespace velmo::testkit
