#pragma once

#include <memory>

#include "platform/Accessibility.h"
#include "platform/linux/StatusNotifierExtras.h"

namespace velmo::platform::linux_impl {

// The Accessibility interface of the session with the status items added: an application element's
// "AXExtrasMenuBar" answers from the status items its process owns; everything else is the underlying
// interface's.
class ExtrasMenuBarAccessibility : public Accessibility {
public:
    ExtrasMenuBarAccessibility(std::shared_ptr<Accessibility> underlying,
                               std::shared_ptr<const StatusNotifierExtras> extras)
        : underlying_(std::move(underlying)), extras_(std::move(extras)) {}

    std::shared_ptr<const AccessibilityElement> systemWideElement() const override {
        return underlying_->systemWideElement();
    }
    std::shared_ptr<const AccessibilityElement> applicationElement(int processIdentifier) const override;
    bool isProcessTrusted() const override { return underlying_->isProcessTrusted(); }
    void requestTrust() override { underlying_->requestTrust(); }

private:
    std::shared_ptr<Accessibility> underlying_;
    std::shared_ptr<const StatusNotifierExtras> extras_;
};

}  // namespace velmo::platform::linux_impl
