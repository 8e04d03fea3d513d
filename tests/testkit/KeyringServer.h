#pragma once

#include <map>
#include <optional>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PrivateBus.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// A private keyring: gnome-keyring-daemon with only its Secret Service, on its own session bus, with a
// temporary home whose login keyring it creates and unlocks. Tests point DBUS_SESSION_BUS_ADDRESS at
// busAddress() (environment() has every variable a client needs). Ended with the object.
class KeyringServer {
public:
    KeyringServer();
    KeyringServer(const KeyringServer&) = delete;
    KeyringServer& operator=(const KeyringServer&) = delete;

    // Empty when the keyring answers, else why it does not.
    const std::string& problem() const { return problem_; }
    const std::string& busAddress() const { return bus_.address(); }
    // DBUS_SESSION_BUS_ADDRESS, HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR of the keyring.
    const std::map<std::string, std::string>& environment() const { return environment_; }

private:
    TempDir dir_;
    PrivateBus bus_;
    std::optional<ChildProcess> daemon_;  // after the folder and the bus: it ends first
    std::map<std::string, std::string> environment_;
    std::string problem_;
};

}  // namespace velmo::testkit
