#include "platform/linux/X11Session.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <cstdlib>

namespace velmo::platform::linux_impl {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

SessionEnvironment SessionEnvironment::current() {
    return {variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE")};
}

bool isWaylandSession(const SessionEnvironment& environment) {
    return (environment.waylandDisplay && !environment.waylandDisplay->empty()) ||
           environment.sessionType == "wayland";
}

bool isX11Session(const SessionEnvironment& environment, const std::optional<std::string>& displayName) {
    if (isWaylandSession(environment)) return false;
    const auto& name = displayName ? displayName : environment.display;
    if (!name || name->empty()) return false;
    Display* display = XOpenDisplay(name->c_str());
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

bool x11DisplaysCanSleep(const std::optional<std::string>& displayName) {
    // XWayland's DPMS does not reach the outputs.
    if (!displayName && isWaylandSession(SessionEnvironment::current())) return false;
    Display* display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (!display) return false;
    int event = 0;
    int error = 0;
    const bool capable = DPMSQueryExtension(display, &event, &error) && DPMSCapable(display);
    XCloseDisplay(display);
    return capable;
}

}  // namespace velmo::platform::linux_impl
