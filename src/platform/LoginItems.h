#pragma once

#include <stdexcept>
#include <string>

namespace velmo::platform {

// How the system sees the application as an item it starts at login.
enum class LoginItemStatus {
    notRegistered,
    enabled,
    // Registered, but the user has yet to approve it in the system's settings.
    requiresApproval,
    notFound,
    // The application's own entry is there but would not start this copy at login (it names another
    // copy, is switched off or cannot be read): enabling writes it anew, disabling removes it.
    outdated,
};

// Why a registration could not be changed. The text is for the user.
class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application itself as an item that the user's session starts at login. Main thread only.
class LoginItems {
public:
    virtual ~LoginItems() = default;
    virtual LoginItemStatus status() const = 0;
    // Both throw LoginItemError when the system refuses.
    virtual void registerApp() = 0;
    virtual void unregisterApp() = 0;
};

}  // namespace velmo::platform
