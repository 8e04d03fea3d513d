#include "platform/linux/LinuxAccessibility.h"

namespace velmo::platform::linux_impl {

namespace {

class UnavailableElement : public AccessibilityElement {
public:
    AccessibilityResult copyAttributeValue(std::string_view) const override {
        return AccessibilityResult::failed(AccessibilityError::apiDisabled);
    }
    AccessibilityError setAttributeValue(std::string_view, const AccessibilityValue&) const override {
        return AccessibilityError::apiDisabled;
    }
    AccessibilityActionNames actionNames() const override { return {AccessibilityError::apiDisabled, {}}; }
    AccessibilityError performAction(std::string_view) const override {
        return AccessibilityError::apiDisabled;
    }
    AccessibilityError setMessagingTimeout(double) const override { return AccessibilityError::apiDisabled; }
};

}  // namespace

LinuxAccessibility::LinuxAccessibility() : systemWide_(std::make_shared<UnavailableElement>()) {}

}  // namespace velmo::platform::linux_impl
