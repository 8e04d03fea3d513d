#pragma once

#include <optional>
#include <string>

#include "platform/Permissions.h"

namespace velmo::platform::linux_impl {

// In an X11 session any client of the session may grab the keyboard and the pointer and read what
// they send, so both permissions count as granted there. Elsewhere (no display, or Wayland, where only
// the compositor sees input) neither is. There is nothing to ask for: a request changes nothing.
class LinuxPermissions : public Permissions {
public:
    // On $DISPLAY, or on the named display.
    LinuxPermissions() = default;
    explicit LinuxPermissions(std::string displayName) : displayName_(std::move(displayName)) {}

    bool isGranted(Permission permission) const override;
    bool request(Permission permission) override { return isGranted(permission); }
    // Granted wherever it can be had: in an X11 session only.
    bool isAvailableInSession(Permission permission) const override { return isGranted(permission); }

private:
    std::optional<std::string> displayName_;
};

}  // namespace velmo::platform::linux_impl
