#pragma once

#include "platform/FinderExtensionControl.h"

namespace velmo::platform::linux_impl {

// No file manager here loads the program's extension, so it is never enabled and there is no place
// to enable it.
class UnavailableFinderExtensionControl : public FinderExtensionControl {
public:
    bool isExtensionEnabled() const override { return false; }
    void showExtensionManagementInterface() override {}
};

}  // namespace velmo::platform::linux_impl
