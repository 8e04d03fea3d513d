#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/linux/X11Session.h"

namespace velmo::platform::linux_impl {

// What the session's Wayland compositor offers, as far as the choice of Qt's platform goes.
struct WaylandCompositorOffer {
    bool reachable = false;    // a connection to it was made
    bool dataControl = false;  // a clipboard manager protocol the program's clipboard reads
};

// The Qt platform the program runs on in this session; nothing leaves Qt's own choice.
// - QT_QPA_PLATFORM set by the user is kept.
// - In an X11 session Qt's choice (xcb) stands.
// - In a Wayland session: native ("wayland") where the compositor offers data control, the one way a
//   Wayland client sees every copy, or where there is no XWayland (DISPLAY unset) to run on instead;
//   otherwise XWayland ("xcb"), where the X11 clipboard owner is watched and no copy made while
//   another program has the focus is lost. Without Qt's Wayland plugin, or without a compositor that
//   answers, XWayland where there is one.
std::optional<std::string> qtPlatformFor(const SessionEnvironment& session,
                                         const std::optional<std::string>& requested,
                                         const WaylandCompositorOffer& compositor,
                                         bool waylandPluginInstalled);

// The global interfaces the compositor (displayName, else WAYLAND_DISPLAY; a name or an absolute
// socket path) announces; reachable false when it does not answer.
struct WaylandGlobals {
    bool reachable = false;
    std::set<std::string> interfaces;
};
WaylandGlobals waylandGlobals(const std::optional<std::string>& displayName = std::nullopt);

// Decides as above for this process and sets QT_QPA_PLATFORM. Call it before the Qt application is
// made, while the process runs one thread; returns the platform set, if any.
std::optional<std::string> chooseQtPlatform();

}  // namespace velmo::platform::linux_impl
