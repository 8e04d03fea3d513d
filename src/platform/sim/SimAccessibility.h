#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/Accessibility.h"

namespace velmo::platform::sim {

// One element with scripted attributes; an attribute that was not set answers noValue.
class SimAccessibilityElement : public AccessibilityElement {
public:
    explicit SimAccessibilityElement(std::shared_ptr<int> queries) : queries_(std::move(queries)) {}

    AccessibilityResult copyAttributeValue(std::string_view attribute) const override;

    void set(const std::string& attribute, AccessibilityResult result) {
        attributes_[attribute] = std::move(result);
    }

private:
    std::shared_ptr<int> queries_;
    std::map<std::string, AccessibilityResult, std::less<>> attributes_;
};

// The Accessibility interface with a scripted focused element: its role and subrole, or the error the
// query of the focused element gives. Nothing is focused at first. Every attribute read is counted.
class SimAccessibility : public Accessibility {
public:
    SimAccessibility();

    std::shared_ptr<const AccessibilityElement> systemWideElement() const override { return systemWide_; }
    bool isProcessTrusted() const override { return trusted_; }

    // Test side.
    void setProcessTrusted(bool trusted) { trusted_ = trusted; }
    // Focuses an element with this role and, if given, subrole.
    void focus(const std::string& role, const std::optional<std::string>& subrole = std::nullopt);
    // The focused-element query fails (no permission, no answer, nothing focused).
    void failFocusedElement(AccessibilityError error);
    // Attribute reads on any element so far.
    int queries() const { return *queries_; }

private:
    std::shared_ptr<int> queries_ = std::make_shared<int>(0);
    std::shared_ptr<SimAccessibilityElement> systemWide_;
    bool trusted_ = true;
};

}  // namespace velmo::platform::sim
