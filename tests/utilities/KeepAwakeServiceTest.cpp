/*
 * Runs the keep-awake service against a simulated power-assertion backend that test and service
 * share. Each step is checked from both sides: the state the service reports and the assertions
 * the backend still holds. Switching on and off, destruction and a refused request each get a
 * case.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimPowerAssertions.h"
#include "utilities/KeepAwakeService.h"
#include "utilities/UtilityError.h"

using velmo::KeepAwakeService;
using velmo::UtilityError;
using velmo::platform::sim::SimPowerAssertions;

TEST(KeepAwakeService, HoldsOneAssertionNamedForTheUserUntilSwitchedOff) {
    auto assertions = std::make_shared<SimPowerAssertions>();
    KeepAwakeService service(assertions);
    service.setActive(true);
    // Switching on again while active must not ask again: the request count stays at 1, so one
    // switch-off is enough to release it.
    service.setActive(true);
    EXPECT_TRUE(service.isActive());
    EXPECT_EQ(assertions->requestCount(), 1);
    ASSERT_EQ(assertions->held().size(), 1u);
    EXPECT_EQ(assertions->held().begin()->first, service.assertionID());
    EXPECT_EQ(assertions->held().begin()->second, "Keep Awake aktif di Velmo");

    service.setActive(false);
    EXPECT_FALSE(service.isActive());
    EXPECT_EQ(service.assertionID(), 0u);
    EXPECT_TRUE(assertions->held().empty());
    service.setActive(false);  // nothing held: nothing to release
    EXPECT_FALSE(service.isActive());
}

TEST(KeepAwakeService, ReleasesItsAssertionWhenDestroyed) {
    auto assertions = std::make_shared<SimPowerAssertions>();
    {
        // The inner scope ends the service while the test still owns the backend, so the empty map
        // afterwards is the destructor's work.
        KeepAwakeService service(assertions);
        service.setActive(true);
        ASSERT_EQ(assertions->held().size(), 1u);
    }
    EXPECT_TRUE(assertions->held().empty());
}

TEST(KeepAwakeService, ARefusedAssertionIsReportedAndNothingIsHeld) {
    auto assertions = std::make_shared<SimPowerAssertions>();
    assertions->setRefusing(true);
    KeepAwakeService service(assertions);
    try {
        service.setActive(true);
        FAIL() << "no error";
    } catch (const UtilityError& error) {
        EXPECT_EQ(error.errorCase(), UtilityError::Case::unavailable);
        EXPECT_STREQ(error.what(), "Desktop belum bisa mulaiin Keep Awake.");
    }
    EXPECT_FALSE(service.isActive());
    EXPECT_EQ(service.assertionID(), 0u);

    // The next request asks the system again.
    assertions->setRefusing(false);
    // The earlier refusal must leave no lasting state, or this call would not reach the backend.
    service.setActive(true);
    EXPECT_TRUE(service.isActive());
}
