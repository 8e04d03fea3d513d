/*
 * Wraps application elements so that a single attribute is answered from status items and the
 * other calls are passed on. Each request for an application element builds a new wrapper around
 * the underlying element, the shared source of status items and the process identifier used for
 * the lookup. The wrapper's only changing state is its timeout, which a mutex guards.
 */
#include "platform/linux/ExtrasMenuBarAccessibility.h"

#include <mutex>

namespace velmo::platform::linux_impl {

namespace {

class ApplicationWithExtras : public AccessibilityElement {
public:
    ApplicationWithExtras(std::shared_ptr<const AccessibilityElement> underlying,
                          std::shared_ptr<const StatusNotifierExtras> extras, int processIdentifier)
        : underlying_(std::move(underlying)),
          extras_(std::move(extras)),
          processIdentifier_(processIdentifier) {}

    // The underlying element may be null: the extras still answer then, and other attributes
    // report noValue. A process without a bar gives noValue too.
    AccessibilityResult copyAttributeValue(std::string_view attribute) const override {
        if (attribute != "AXExtrasMenuBar")
            return underlying_ ? underlying_->copyAttributeValue(attribute)
                               : AccessibilityResult::failed(AccessibilityError::noValue);
        auto bar = extras_->extrasMenuBar(processIdentifier_, timeout());
        if (!bar) return AccessibilityResult::failed(AccessibilityError::noValue);
        return AccessibilityResult::of(std::move(bar));
    }
    AccessibilityError setAttributeValue(std::string_view attribute,
                                         const AccessibilityValue& value) const override {
        return underlying_ ? underlying_->setAttributeValue(attribute, value)
                           : AccessibilityError::attributeUnsupported;
    }
    AccessibilityActionNames actionNames() const override {
        return underlying_ ? underlying_->actionNames() : AccessibilityActionNames{};
    }
    AccessibilityError performAction(std::string_view action) const override {
        return underlying_ ? underlying_->performAction(action) : AccessibilityError::actionUnsupported;
    }
    // Zero or a negative number restores the default for the extras lookup, while the underlying
    // element receives the number as given.
    AccessibilityError setMessagingTimeout(double seconds) const override {
        {
            // The inner block releases the lock before the underlying element is called, so a slow
            // call there does not hold up timeout().
            std::lock_guard lock(mutex_);
            timeout_ = seconds > 0 ? seconds : StatusNotifierExtras::kDefaultTimeoutSeconds;
        }
        if (underlying_) underlying_->setMessagingTimeout(seconds);
        return AccessibilityError::success;
    }

private:
    double timeout() const {
        std::lock_guard lock(mutex_);
        return timeout_;
    }

    std::shared_ptr<const AccessibilityElement> underlying_;
    std::shared_ptr<const StatusNotifierExtras> extras_;
    int processIdentifier_;
    // Mutable, as is the timeout, because the interface sets the timeout through a const method.
    mutable std::mutex mutex_;
    mutable double timeout_ = StatusNotifierExtras::kDefaultTimeoutSeconds;
};

}  // namespace

std::shared_ptr<const AccessibilityElement> ExtrasMenuBarAccessibility::applicationElement(
    int processIdentifier) const {
    // Each call makes a separate wrapper, so a timeout set on one does not carry over to the
    // extras lookup of the next.
    return std::make_shared<ApplicationWithExtras>(underlying_->applicationElement(processIdentifier),
                                                   extras_, processIdentifier);
}

}  // namespace velmo::platform::linux_impl
