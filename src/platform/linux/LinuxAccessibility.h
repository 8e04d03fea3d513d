#pragma once

#include <memory>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/ApplicationAttributeSource.h"

namespace velmo::platform::linux_impl {

// Other applications' user interface as far as Linux shows it: an application's element answers the
// attributes its sources serve (its windows from the window manager, …) and nothing else. There is no
// focused element to read, so the system-wide element answers that Accessibility is not available.
class LinuxAccessibility : public Accessibility {
public:
    explicit LinuxAccessibility(std::vector<std::shared_ptr<const ApplicationAttributeSource>> sources = {});
    std::shared_ptr<const AccessibilityElement> systemWideElement() const override { return systemWide_; }
    std::shared_ptr<const AccessibilityElement> applicationElement(int processIdentifier) const override;
    // Nothing here asks the user for this permission; requests to the window manager need none.
    bool isProcessTrusted() const override { return true; }

private:
    std::shared_ptr<const AccessibilityElement> systemWide_;
    std::shared_ptr<const std::vector<std::shared_ptr<const ApplicationAttributeSource>>> sources_;
};

}  // namespace velmo::platform::linux_impl
