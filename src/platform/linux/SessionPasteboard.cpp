/*
 * Tries the compositor's clipboard first in a Wayland session, and where that connection cannot be
 * made falls through to Qt's, so callers never get null.
 */
#include "platform/linux/SessionPasteboard.h"

#include "platform/linux/QtPasteboard.h"
#include "platform/linux/WaylandDataControlPasteboard.h"

namespace velmo::platform::linux_impl {

std::shared_ptr<Pasteboard> makeSessionPasteboard(const SessionEnvironment& session) {
    if (isWaylandSession(session))
        if (auto pasteboard = WaylandDataControlPasteboard::connect(session.waylandDisplay))
            return pasteboard;
    return std::make_shared<QtPasteboard>();
}

}  // namespace velmo::platform::linux_impl
