#pragma once

#include "platform/Host.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmo::platform::linux_impl {

class QtApplication;
class QtScreens;

// Makes the overlay windows on the host's screens. They are widgets, which the platform layer does not
// make: the program passes its own.
using OverlayWindowsFactory = std::function<std::shared_ptr<OverlayWindows>(std::shared_ptr<QtScreens>)>;

// The host of the real program. Build it on the main thread once the Qt application exists. Without
// an overlay-windows factory no overlay window can be made.
Host makeLinuxHost(const std::vector<std::string>& arguments, std::shared_ptr<QtApplication> application,
                   const OverlayWindowsFactory& makeOverlayWindows = {});

}  // namespace velmo::platform::linux_impl
