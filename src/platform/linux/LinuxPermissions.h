#pragma once

#include "platform/Permissions.h"

namespace velmo::platform::linux_impl {

// This OS has neither permission, and the program has no way yet to read or rewrite live input
// here, so both are reported as not granted and a request changes nothing.
class LinuxPermissions : public Permissions {
public:
    bool isGranted(Permission) const override { return false; }
    bool request(Permission) override { return false; }
};

}  // namespace velmo::platform::linux_impl
