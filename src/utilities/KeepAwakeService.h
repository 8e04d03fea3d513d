#pragma once

#include <functional>
#include <memory>

#include "platform/PowerAssertions.h"

namespace velmo {

// Keeps the machine from suspending on idle while it holds its one power assertion. Main thread only.
class KeepAwakeService {
public:
    // The reason the system shows for the assertion.
    static constexpr const char* kAssertionName = "Keep Awake aktif di Velmo";
    static constexpr const char* kFailureText = "Desktop belum bisa mulaiin Keep Awake.";

    explicit KeepAwakeService(std::shared_ptr<platform::PowerAssertions> assertions);
    // Releases a held assertion.
    ~KeepAwakeService();
    KeepAwakeService(const KeepAwakeService&) = delete;
    KeepAwakeService& operator=(const KeepAwakeService&) = delete;

    // On takes the assertion unless one is held; off releases it if held. Throws UtilityError
    // (unavailable) when the system refuses the assertion; nothing is held then.
    void setActive(bool on);

    bool isActive() const { return isActive_; }
    // The system ended the held assertion on its own: the service is inactive again when this runs.
    std::function<void()> onLost;
    platform::PowerAssertions::AssertionId assertionID() const { return assertionID_; }

private:
    std::shared_ptr<platform::PowerAssertions> assertions_;
    platform::PowerAssertions::AssertionId assertionID_ = 0;
    bool isActive_ = false;
};

}  // namespace velmo
