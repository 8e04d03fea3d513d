#include "platform/linux/LinuxPermissions.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace velmo::platform::linux_impl {

bool LinuxPermissions::isGranted(Permission) const { return isX11Session(displayName_); }

bool LinuxPermissions::isWaylandSession() {
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) return true;
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type && std::string_view(type) == "wayland";
}

bool LinuxPermissions::isX11Session(const std::optional<std::string>& displayName) {
    // Under Wayland an X client reaches only XWayland, whose grabs leave the session's input alone.
    if (isWaylandSession()) return false;
    Display* display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace velmo::platform::linux_impl
