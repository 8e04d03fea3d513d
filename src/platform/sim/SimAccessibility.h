#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Accessibility.h"

namespace velmo::platform::sim {

// One element with scripted attributes and actions; an attribute that was not set answers noValue.
// A write stores the value, so a later read gives it back, unless the test made writes of that
// attribute fail. An action answers actionUnsupported until the test adds it.
class SimAccessibilityElement : public AccessibilityElement {
public:
    explicit SimAccessibilityElement(std::shared_ptr<int> queries) : queries_(std::move(queries)) {}

    AccessibilityResult copyAttributeValue(std::string_view attribute) const override;
    AccessibilityError setAttributeValue(std::string_view attribute,
                                         const AccessibilityValue& value) const override;
    AccessibilityActionNames actionNames() const override;
    AccessibilityError performAction(std::string_view action) const override;
    AccessibilityError setMessagingTimeout(double seconds) const override;

    // Test side.
    void set(const std::string& attribute, AccessibilityResult result) {
        attributes_[attribute] = std::move(result);
    }
    void set(const std::string& attribute, AccessibilityValue value) {
        attributes_[attribute] = AccessibilityResult::of(std::move(value));
    }
    // Reading the attribute fails with the error.
    void failRead(const std::string& attribute, AccessibilityError error) {
        attributes_[attribute] = AccessibilityResult::failed(error);
    }
    // Writing the attribute fails with the error and changes nothing.
    void failWrite(const std::string& attribute, AccessibilityError error) {
        writeErrors_[attribute] = error;
    }
    // Adds an action; performing it runs the handler (if any) and answers success.
    void addAction(const std::string& action, std::function<void()> handler = {});
    // Performing the action fails with the error and does nothing.
    void failAction(const std::string& action, AccessibilityError error) { actionErrors_[action] = error; }
    // Successful writes of the attribute and performances of the action so far.
    int writes(const std::string& attribute) const;
    int performed(const std::string& action) const;
    double messagingTimeout() const { return messagingTimeout_; }

private:
    std::shared_ptr<int> queries_;
    mutable std::map<std::string, AccessibilityResult, std::less<>> attributes_;
    std::map<std::string, AccessibilityError, std::less<>> writeErrors_;
    std::map<std::string, AccessibilityError, std::less<>> actionErrors_;
    std::map<std::string, std::function<void()>, std::less<>> actions_;
    mutable std::map<std::string, int, std::less<>> writes_;
    mutable std::map<std::string, int, std::less<>> performed_;
    mutable double messagingTimeout_ = 0;
};

// The Accessibility interface with a scripted focused element (its role and subrole, or the error the
// query of the focused element gives; nothing is focused at first) and one scripted element tree per
// process. Every attribute read is counted.
class SimAccessibility : public Accessibility {
public:
    SimAccessibility();

    std::shared_ptr<const AccessibilityElement> systemWideElement() const override { return systemWide_; }
    // The process's element; one that the test did not script has no attributes.
    std::shared_ptr<const AccessibilityElement> applicationElement(int processIdentifier) const override;
    bool isProcessTrusted() const override { return trusted; }
    void requestTrust() override { ++trustRequests; }

    // Test side.
    std::atomic<bool> trusted{true};  // read by workers
    void setProcessTrusted(bool value) { trusted = value; }
    std::atomic<int> trustRequests{0};
    // A new element outside any tree.
    std::shared_ptr<SimAccessibilityElement> makeElement() const;
    // The process's application element, made on first use.
    std::shared_ptr<SimAccessibilityElement> application(int processIdentifier);
    // Focuses an element with this role and, if given, subrole.
    void focus(const std::string& role, const std::optional<std::string>& subrole = std::nullopt);
    // The focused-element query fails (no permission, no answer, nothing focused).
    void failFocusedElement(AccessibilityError error);
    // Attribute reads on any element so far.
    int queries() const { return *queries_; }

private:
    std::shared_ptr<int> queries_ = std::make_shared<int>(0);
    std::shared_ptr<SimAccessibilityElement> systemWide_;
    std::map<int, std::shared_ptr<SimAccessibilityElement>> applications_;
};

}  // namespace velmo::platform::sim
