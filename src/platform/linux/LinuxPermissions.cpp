#include "platform/linux/LinuxPermissions.h"

#include "platform/linux/X11Session.h"

namespace velmo::platform::linux_impl {

// Under Wayland an X client reaches only XWayland, whose grabs leave the session's input alone.
bool LinuxPermissions::isGranted(Permission) const {
    return isX11Session(SessionEnvironment::current(), displayName_);
}

}  // namespace velmo::platform::linux_impl
