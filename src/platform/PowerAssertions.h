#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmo::platform {

// Asks the system not to suspend while the user is idle, for as long as an assertion is held.
class PowerAssertions {
public:
    using AssertionId = std::uint32_t;

    virtual ~PowerAssertions() = default;
    // Takes an assertion against idle sleep, named for the user (the reason shown by the system).
    // Nothing when the system refuses or offers no way to ask. Identifiers are never 0.
    virtual std::optional<AssertionId> preventIdleSleep(const std::string& name) = 0;
    // Gives an assertion back; an unknown identifier is ignored.
    virtual void release(AssertionId assertion) = 0;
};

}  // namespace velmo::platform
