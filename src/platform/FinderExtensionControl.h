#pragma once

#include "support/Signal.h"

namespace velmo::platform {

// The program's file manager extension as the system sees it: whether the user has enabled it, and
// the system's place where extensions are switched on and off. Main thread only.
class FinderExtensionControl {
public:
    virtual ~FinderExtensionControl() = default;
    virtual bool isExtensionEnabled() const = 0;
    // Opens the system's extension settings; returns at once.
    virtual void showExtensionManagementInterface() = 0;

    // Emitted on the main thread after isExtensionEnabled() may have changed.
    support::Signal<> extensionEnabledChanged;
};

}  // namespace velmo::platform
