#pragma once

#include <optional>
#include <string>

namespace velmo::platform::linux_impl {

// What the environment tells about the graphical session.
struct SessionEnvironment {
    std::optional<std::string> display = std::nullopt;         // DISPLAY
    std::optional<std::string> waylandDisplay = std::nullopt;  // WAYLAND_DISPLAY
    std::optional<std::string> sessionType = std::nullopt;     // XDG_SESSION_TYPE

    // This process's environment; empty variables count as unset.
    static SessionEnvironment current();
};

// A Wayland session: WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is "wayland". An X server there is
// XWayland, where global grabs, pointer control and window arrangement mostly have no effect, so what
// needs X11 reports itself unavailable rather than act on it.
bool isWaylandSession(const SessionEnvironment& environment);

// An X11 session: not a Wayland one, and the display (displayName, else DISPLAY) accepts a connection.
bool isX11Session(const SessionEnvironment& environment,
                  const std::optional<std::string>& displayName = std::nullopt);

// Whether the X server (displayName, else DISPLAY) can put its monitors to sleep: it has the DPMS
// extension and says it is DPMS capable. False without a server, and for DISPLAY in a Wayland session.
bool x11DisplaysCanSleep(const std::optional<std::string>& displayName = std::nullopt);

}  // namespace velmo::platform::linux_impl
