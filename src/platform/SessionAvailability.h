#pragma once

#include <functional>
#include <optional>

namespace velmo::platform {

// Whether the desktop of this session offers a facility at all, which the facility may learn only
// after asking the desktop: nothing while it is still being asked.
class SessionAvailability {
public:
    virtual ~SessionAvailability() = default;

    virtual std::optional<bool> isAvailableInSession() const { return true; }
    // Hears, on the main loop, that the answer of isAvailableInSession came or changed.
    void setAvailabilityHandler(std::function<void()> handler) { availabilityHandler_ = std::move(handler); }

protected:
    void availabilityChanged() {
        if (availabilityHandler_) availabilityHandler_();
    }

private:
    std::function<void()> availabilityHandler_;
};

}  // namespace velmo::platform
