#pragma once

#include <functional>

namespace velmo {

// What the tweak view model drives: a service that owns one event tap. Main thread only.
class PermissionedEventTapServicing {
public:
    virtual ~PermissionedEventTapServicing() = default;

    // Whether this session can run the service at all, whatever the permissions: false when no grant
    // can make its tap work here.
    virtual bool isAvailableInSession() const { return true; }
    // The tap exists, its port is valid and it is enabled.
    virtual bool isActive() const = 0;
    // Called on the main loop when the system disabled the tap and it could not be enabled again at
    // once. Replaces, and so releases, the callback held before.
    virtual void setOnEmergencyDeactivation(std::function<void()> callback) = 0;
    // Installs and enables the tap; nothing when one is installed. Throws the service's error, a
    // std::exception whose what() is the message for the user.
    virtual void activate() = 0;
    // Disables and releases the tap.
    virtual void deactivate() = 0;
    // The same as deactivate.
    virtual void cleanup() = 0;
    // Makes the tap work again if it can (re-enable, else rebuild). True when a working tap is in place.
    virtual bool recoverIfNeeded() = 0;
};

}  // namespace velmo
