#pragma once

#include <string_view>

#include "platform/Accessibility.h"

namespace velmo::platform::linux_impl {

// One source of the attributes of applications' elements here (their windows, their status items…).
// An application element asks its sources in turn: the first that serves an attribute answers it.
class ApplicationAttributeSource {
public:
    virtual ~ApplicationAttributeSource() = default;
    // Whether this source answers the attribute ("AXWindows", …).
    virtual bool serves(std::string_view attribute) const = 0;
    // The attribute of the application with this process identifier; asked only for served ones.
    virtual AccessibilityResult copyAttributeValue(int processIdentifier,
                                                   std::string_view attribute) const = 0;
};

}  // namespace velmo::platform::linux_impl
