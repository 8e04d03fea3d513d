#pragma once

#include <memory>

#include "platform/linux/ApplicationAttributeSource.h"
#include "platform/linux/X11WindowBackend.h"

namespace velmo::platform::linux_impl {

// An application's "AXWindows" from the X11 window manager: one element per managed window, front
// first. A window answers "AXPosition" and "AXSize" (its frame in root coordinates; the position can be
// set), "AXMinimized" (can be set), "AXSubrole" ("AXStandardWindow" for a normal window or one without a
// type, "AXDialog" for a dialog, no value otherwise), "AXFinderWindow" (whether the window's own class is
// a file manager's: a process standing for Finder may show other windows too) and "AXCloseButton", an
// element whose "AXEnabled" says whether the window manager lets the window close and whose "AXPress"
// asks it to.
class X11WindowElements : public ApplicationAttributeSource {
public:
    explicit X11WindowElements(std::shared_ptr<X11WindowBackend> backend);

    bool serves(std::string_view attribute) const override;
    AccessibilityResult copyAttributeValue(int processIdentifier, std::string_view attribute) const override;

private:
    std::shared_ptr<X11WindowBackend> backend_;
};

}  // namespace velmo::platform::linux_impl
