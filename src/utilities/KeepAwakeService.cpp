/*
 * Holds at most one power assertion, with isActive_ and assertionID_ changing together. It ends by
 * switching off, by destruction or by the system's own report.
 */
#include "utilities/KeepAwakeService.h"

#include "utilities/UtilityError.h"

namespace velmo {

KeepAwakeService::KeepAwakeService(std::shared_ptr<platform::PowerAssertions> assertions)
    : assertions_(std::move(assertions)) {
    assertions_->setLostHandler([this](platform::PowerAssertions::AssertionId lost) {
        // A late report about an assertion already released or replaced must not end the present
        // one.
        if (!isActive_ || lost != assertionID_) return;
        assertionID_ = 0;
        isActive_ = false;
        if (onLost) onLost();
    });
}

KeepAwakeService::~KeepAwakeService() {
    // The handler holds a raw this, so it must go before the object does.
    assertions_->setLostHandler(nullptr);
    if (isActive_) assertions_->release(assertionID_);
}

void KeepAwakeService::setActive(bool on) {
    if (on) {
        if (isActive_) return;
        const auto id = assertions_->preventIdleSleep(kAssertionName);
        if (!id) throw UtilityError::unavailable(kFailureText);
        assertionID_ = *id;
        isActive_ = true;
        return;
    }
    if (!isActive_) return;
    assertions_->release(assertionID_);
    assertionID_ = 0;
    isActive_ = false;
}

}  // namespace velmo
