#pragma once

#include <memory>

#include "platform/Pasteboard.h"
#include "platform/linux/X11Session.h"

namespace velmo::platform::linux_impl {

// The clipboard the program watches: in a Wayland session whose compositor offers data control (sway
// and the other wlroots compositors, KWin), the compositor's; otherwise Qt's, which under a Wayland
// compositor without it (GNOME's, weston) watches copies through XWayland's bridge where $DISPLAY is
// set, and else sees other programs' copies only while a window of the program has the focus (its
// watch() says so). Build it on the main thread once the Qt application exists.
std::shared_ptr<Pasteboard> makeSessionPasteboard(const SessionEnvironment& session);

}  // namespace velmo::platform::linux_impl
