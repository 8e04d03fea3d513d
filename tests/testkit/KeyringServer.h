#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/PrivateBus.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// A private keyring: gnome-keyring-daemon with only its Secret Service, on its own session bus, with a
// temporary home whose login keyring it creates and unlocks. Tests point DBUS_SESSION_BUS_ADDRESS at
// busAddress() (environment() has every variable a client needs). Ended with the object.
//
// Fresh: the daemon as it first runs for a new user, with no keyring at all (no default collection).
// A client that stores a secret then makes the daemon ask the user for a new keyring's password through
// its prompter (gcr-prompter), which startPrompter() starts on the X display; answerPrompt() answers it
// by typing, cancelPrompt() presses its Cancel (Escape). Both wait for the prompt to come up first.
class KeyringServer {
public:
    enum class Kind { unlocked, fresh };

    explicit KeyringServer(Kind kind = Kind::unlocked);
    KeyringServer(const KeyringServer&) = delete;
    KeyringServer& operator=(const KeyringServer&) = delete;

    // Empty when the keyring answers, else why it does not.
    const std::string& problem() const { return problem_; }
    const std::string& busAddress() const { return bus_.address(); }
    // DBUS_SESSION_BUS_ADDRESS, HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR of the keyring.
    const std::map<std::string, std::string>& environment() const { return environment_; }

    // Starts the daemon's prompter on the display and waits until it answers on the bus. Empty when it
    // does, else why not.
    std::string startPrompter(const std::string& display);
    // Waits for the prompt's window and types the password into both fields. Empty when it was
    // answered, else what went wrong.
    std::string answerPrompt(const std::string& password);
    // Waits for the prompt's window, cancels it and waits until the window is gone. Empty when it was
    // cancelled, else what went wrong.
    std::string cancelPrompt();

private:
    // Waits for the prompt's window; empty when it came up.
    std::string waitForPrompt();
    // Runs xdotool with the arguments on the prompter's display; empty when it succeeded.
    std::string xdotool(const std::vector<std::string>& arguments);

    TempDir dir_;
    PrivateBus bus_;
    std::optional<ChildProcess> daemon_;  // after the folder and the bus: it ends first
    std::optional<ChildProcess> prompter_;
    std::map<std::string, std::string> prompterEnvironment_;
    std::map<std::string, std::string> environment_;
    std::string problem_;
};

}  // namespace velmo::testkit
