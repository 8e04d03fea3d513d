#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmo::platform {

// Asks the system not to suspend while the user is idle, for as long as an assertion is held.
class PowerAssertions {
public:
    using AssertionId = std::uint32_t;

    virtual ~PowerAssertions() = default;
    // Takes an assertion against idle sleep, named for the user (the reason shown by the system).
    // Nothing when the system refuses or offers no way to ask. Identifiers are never 0. A system that
    // answers later hands the assertion out at once and, should it refuse in the end, reports it lost.
    virtual std::optional<AssertionId> preventIdleSleep(const std::string& name) = 0;
    // Gives an assertion back; an unknown identifier is ignored.
    virtual void release(AssertionId assertion) = 0;

    // Called on the main thread when the system ends a held assertion on its own, or refuses one it
    // answered later; it is no longer held then and needs no release.
    void setLostHandler(std::function<void(AssertionId)> handler) { lostHandler_ = std::move(handler); }

protected:
    void assertionLost(AssertionId assertion) {
        if (lostHandler_) lostHandler_(assertion);
    }

private:
    std::function<void(AssertionId)> lostHandler_;
};

}  // namespace velmo::platform
