#pragma once

#include <optional>
#include <string>

#include "platform/ShowDesktop.h"

namespace velmo::platform::linux_impl {

// Show desktop through the window manager (EWMH): _NET_SHOWING_DESKTOP on the root window, asked to
// become the opposite of its current value. Each call opens its own short X connection and waits a
// moment for the window manager to take the new mode up, so that a second call flips it back. Without
// an X display, in a Wayland session (whose X server is XWayland), or under a window manager that does
// not list the mode in _NET_SUPPORTED, nothing is asked. Main thread only.
class X11ShowDesktop : public ShowDesktop {
public:
    // Without a display name, $DISPLAY is used.
    explicit X11ShowDesktop(std::optional<std::string> displayName = std::nullopt);

    bool toggle() override;
    // False in a Wayland session (unless a display was named) and without any X display.
    bool isAvailableInSession() const override;

private:
    std::optional<std::string> displayName_;
};

}  // namespace velmo::platform::linux_impl
