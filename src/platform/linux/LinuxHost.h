#pragma once

#include "platform/Host.h"

#include <string>
#include <vector>

namespace velmo::platform::linux_impl {

class QtApplication;

// The host of the real program. Build it on the main thread once the Qt application exists.
Host makeLinuxHost(const std::vector<std::string>& arguments, std::shared_ptr<QtApplication> application);

}  // namespace velmo::platform::linux_impl
