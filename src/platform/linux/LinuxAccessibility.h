#pragma once

#include "platform/Accessibility.h"

namespace velmo::platform::linux_impl {

// The program has no access to other applications' user interface here: every attribute read, write
// and action answers that Accessibility is not available.
class LinuxAccessibility : public Accessibility {
public:
    LinuxAccessibility();
    std::shared_ptr<const AccessibilityElement> systemWideElement() const override { return systemWide_; }
    std::shared_ptr<const AccessibilityElement> applicationElement(int) const override { return systemWide_; }
    // Nothing here asks the user for this permission; requests to the window manager need none.
    bool isProcessTrusted() const override { return true; }

private:
    std::shared_ptr<const AccessibilityElement> systemWide_;
};

}  // namespace velmo::platform::linux_impl
