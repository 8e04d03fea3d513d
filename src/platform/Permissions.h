#pragma once

namespace velmo::platform {

// The privacy permissions that reading and rewriting live input needs.
enum class Permission { accessibility, inputMonitoring };

// Checks and requests the privacy permissions of the application.
class Permissions {
public:
    virtual ~Permissions() = default;
    // Whether the permission is granted to the application now.
    virtual bool isGranted(Permission permission) const = 0;
    // Asks for the permission, showing the system's own prompt where one exists, and returns whether
    // it is granted at this moment (a prompt still open counts as not granted).
    virtual bool request(Permission permission) = 0;
    // Whether this session can grant the permission at all, whatever the user does. False means no
    // step the user takes here makes it granted (another session might).
    virtual bool isAvailableInSession(Permission /*permission*/) const { return true; }
};

}  // namespace velmo::platform
