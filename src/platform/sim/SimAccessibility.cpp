#include "platform/sim/SimAccessibility.h"

namespace velmo::platform::sim {

AccessibilityResult SimAccessibilityElement::copyAttributeValue(std::string_view attribute) const {
    ++*queries_;
    auto it = attributes_.find(attribute);
    if (it == attributes_.end()) return AccessibilityResult::failed(AccessibilityError::noValue);
    return it->second;
}

SimAccessibility::SimAccessibility() : systemWide_(std::make_shared<SimAccessibilityElement>(queries_)) {
    failFocusedElement(AccessibilityError::noValue);
}

void SimAccessibility::focus(const std::string& role, const std::optional<std::string>& subrole) {
    auto element = std::make_shared<SimAccessibilityElement>(queries_);
    element->set("AXRole", AccessibilityResult::of(role));
    if (subrole) element->set("AXSubrole", AccessibilityResult::of(*subrole));
    systemWide_->set(
        "AXFocusedUIElement",
        AccessibilityResult::of(std::shared_ptr<const AccessibilityElement>(std::move(element))));
}

void SimAccessibility::failFocusedElement(AccessibilityError error) {
    systemWide_->set("AXFocusedUIElement", AccessibilityResult::failed(error));
}

}  // namespace velmo::platform::sim
