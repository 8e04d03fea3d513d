/*
 * Answers accessibility requests with two kinds of element: one that refuses every call with
 * apiDisabled, handed out for the whole system, and one bound to a process identifier, which
 * passes reads on to the sources. The source list is fixed at construction and shared by reference
 * count, so elements never copy it. An element can therefore outlive the object that created it.
 */
#include "platform/linux/LinuxAccessibility.h"

namespace velmo::platform::linux_impl {

namespace {

using Sources = std::vector<std::shared_ptr<const ApplicationAttributeSource>>;

class UnavailableElement : public AccessibilityElement {
public:
    AccessibilityResult copyAttributeValue(std::string_view) const override {
        return AccessibilityResult::failed(AccessibilityError::apiDisabled);
    }
    AccessibilityError setAttributeValue(std::string_view, const AccessibilityValue&) const override {
        return AccessibilityError::apiDisabled;
    }
    // The empty list comes with an error here; ApplicationElement gives the same empty list with
    // success, meaning that it has no actions.
    AccessibilityActionNames actionNames() const override { return {AccessibilityError::apiDisabled, {}}; }
    AccessibilityError performAction(std::string_view) const override {
        return AccessibilityError::apiDisabled;
    }
    AccessibilityError setMessagingTimeout(double) const override { return AccessibilityError::apiDisabled; }
};

// Reads only: an application's attributes here are lists the program looks at, not settings.
class ApplicationElement : public AccessibilityElement {
public:
    ApplicationElement(int processIdentifier, std::shared_ptr<const Sources> sources)
        : processIdentifier_(processIdentifier), sources_(std::move(sources)) {}

    AccessibilityResult copyAttributeValue(std::string_view attribute) const override {
        // The order of the sources decides: the first that serves the attribute answers, and its
        // result is returned even if it is a failure, with no later source tried.
        for (const auto& source : *sources_)
            if (source->serves(attribute)) return source->copyAttributeValue(processIdentifier_, attribute);
        return AccessibilityResult::failed(AccessibilityError::attributeUnsupported);
    }
    AccessibilityError setAttributeValue(std::string_view, const AccessibilityValue&) const override {
        return AccessibilityError::attributeUnsupported;
    }
    AccessibilityActionNames actionNames() const override { return {AccessibilityError::success, {}}; }
    AccessibilityError performAction(std::string_view) const override {
        return AccessibilityError::actionUnsupported;
    }
    // Every source bounds its own waits.
    AccessibilityError setMessagingTimeout(double) const override { return AccessibilityError::success; }

private:
    int processIdentifier_;
    std::shared_ptr<const Sources> sources_;
};

}  // namespace

LinuxAccessibility::LinuxAccessibility(Sources sources)
    : systemWide_(std::make_shared<UnavailableElement>()),
      sources_(std::make_shared<const Sources>(std::move(sources))) {}

std::shared_ptr<const AccessibilityElement> LinuxAccessibility::applicationElement(
    int processIdentifier) const {
    // Each call makes a new element without checking that the process exists; only the pointer to
    // the sources is shared.
    return std::make_shared<ApplicationElement>(processIdentifier, sources_);
}

}  // namespace velmo::platform::linux_impl
