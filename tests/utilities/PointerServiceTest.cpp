/*
 * Tests hiding an idle pointer and centring it after wake or unlock, on a simulated host whose
 * clock moves only when a test advances it. Tests switch a feature on, feed in time, motion or
 * system events, then read the simulated pointer's hide, show, monitor and warp records. Counts
 * matter as much as state, because they reveal repeated calls and leftover registrations.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimHost.h"
#include "utilities/PointerService.h"

using namespace std::chrono_literals;
using velmo::PointerService;
using velmo::platform::Screen;
using velmo::platform::SystemEvent;

namespace {

struct PointerServiceTest : ::testing::Test {
    velmo::platform::sim::SimHost sim;
    // Declared after sim because its initializer uses sim's parts; members are destroyed in
    // reverse order, so the service also goes first, while the host still stands.
    std::shared_ptr<PointerService> service =
        PointerService::make(sim.mainLoop, sim.pointerControl, sim.systemEvents, sim.screens);
    velmo::platform::sim::SimPointerControl& pointer = *sim.pointerControl;
};

TEST_F(PointerServiceTest, HidesAfterFiveRestfulSecondsAndMotionShowsAndRearms) {
    service->setHideWhenIdle(true);
    // The limit is tested from both sides: still visible at 4999 ms, hidden at 5000 ms.
    sim.mainLoop->advance(4999ms);
    EXPECT_FALSE(pointer.isHidden());
    sim.mainLoop->advance(1ms);
    EXPECT_TRUE(pointer.isHidden());
    EXPECT_TRUE(service->cursorHidden());

    pointer.simulateMotion();
    EXPECT_FALSE(pointer.isHidden());
    EXPECT_EQ(pointer.showCount(), 1);
    sim.mainLoop->advance(3s);
    pointer.simulateMotion();  // still visible: no show call, the countdown starts again
    EXPECT_EQ(pointer.showCount(), 1);
    sim.mainLoop->advance(4999ms);
    EXPECT_FALSE(pointer.isHidden());
    sim.mainLoop->advance(1ms);
    EXPECT_TRUE(pointer.isHidden());
    // One hide came from each of the two countdowns. A further idle minute adds none, so an
    // already hidden pointer is not hidden again.
    sim.mainLoop->advance(1min);
    EXPECT_EQ(pointer.hideCount(), 2);
}

TEST_F(PointerServiceTest, SwitchedOffShowsOnlyAPointerItHid) {
    service->setHideWhenIdle(true);
    sim.mainLoop->advance(5s);
    service->setHideWhenIdle(false);
    EXPECT_FALSE(pointer.isHidden());
    EXPECT_EQ(pointer.showCount(), 1);
    EXPECT_EQ(pointer.monitorCount(), 0u);

    service->setHideWhenIdle(true);
    sim.mainLoop->advance(2s);
    service->setHideWhenIdle(false);  // visible: no show call
    EXPECT_EQ(pointer.showCount(), 1);
    sim.mainLoop->advance(1min);  // the idle timer went with it
    EXPECT_EQ(pointer.hideCount(), 1);
    pointer.simulateMotion();
    EXPECT_EQ(pointer.showCount(), 1);
}

TEST_F(PointerServiceTest, SwitchedOnTwiceKeepsOneMonitorAndRearmsTheTimer) {
    service->setHideWhenIdle(true);
    sim.mainLoop->advance(3s);
    service->setHideWhenIdle(true);
    EXPECT_EQ(pointer.monitorCount(), 1u);
    // Now 7 s after the first switch-on but only 4 s after the second. The pointer hides at 8 s,
    // which shows that the second call replaced the old countdown.
    sim.mainLoop->advance(4s);
    EXPECT_FALSE(pointer.isHidden());
    sim.mainLoop->advance(1s);
    EXPECT_TRUE(pointer.isHidden());
    EXPECT_EQ(pointer.hideCount(), 1);
}

TEST_F(PointerServiceTest, CentresOnceOnThePrimaryScreenAtEachWakeAndUnlock) {
    // The second screen holds the key window; the primary one is at the origin.
    sim.screens->setScreens(
        {Screen{2, {-1920, 0, 1920, 1080}, {}, 60}, Screen{1, {0, 0, 1440, 900}, {}, 60}});
    sim.screens->setMainScreen(2);
    service->setCenterAfterWake(true);
    service->setCenterAfterWake(true);
    // Two observers, one for wake and one for unlock, although the feature was switched on twice;
    // a second pair would warp the pointer twice per event.
    EXPECT_EQ(sim.systemEvents->observerCount(), 2u);

    sim.systemEvents->simulate(SystemEvent::didWake);
    sim.systemEvents->simulate(SystemEvent::screenUnlocked);
    sim.systemEvents->simulate(SystemEvent::screenLocked);
    sim.systemEvents->simulate(SystemEvent::willSleep);
    ASSERT_EQ(pointer.warps().size(), 2u);
    // The centre of the 1440x900 screen at the origin: 1440 / 2 = 720 and 900 / 2 = 450. The main
    // screen, number 2, would have given x = -960.
    EXPECT_EQ(pointer.warps()[0], (velmo::platform::Point{720, 450}));
    EXPECT_EQ(pointer.warps()[1], (velmo::platform::Point{720, 450}));

    service->setCenterAfterWake(false);
    EXPECT_EQ(sim.systemEvents->observerCount(), 0u);
    sim.systemEvents->simulate(SystemEvent::didWake);
    EXPECT_EQ(pointer.warps().size(), 2u);
}

TEST_F(PointerServiceTest, WithoutAScreenAtTheOriginTheMainScreenIsCentredAndWithoutOneNothing) {
    sim.screens->setScreens({Screen{1, {10, 20, 800, 600}, {}, 60}, Screen{2, {810, 20, 400, 300}, {}, 60}});
    sim.screens->setMainScreen(2);
    service->setCenterAfterWake(true);
    sim.systemEvents->simulate(SystemEvent::didWake);
    ASSERT_EQ(pointer.warps().size(), 1u);
    // No screen starts at (0, 0), so main screen 2 is used, its origin included: 810 + 400 / 2 =
    // 1010 and 20 + 300 / 2 = 170.
    EXPECT_EQ(pointer.warps()[0], (velmo::platform::Point{1010, 170}));

    sim.screens->setScreens({});
    sim.systemEvents->simulate(SystemEvent::didWake);
    EXPECT_EQ(pointer.warps().size(), 1u);
}

TEST_F(PointerServiceTest, CallbacksHoldTheServiceWeakly) {
    service->setHideWhenIdle(true);
    service->setCenterAfterWake(true);
    sim.mainLoop->advance(5s);
    std::weak_ptr<PointerService> weak = service;
    // The fixture held the one strong reference, so the weak pointer expires here only if no
    // timer, monitor or observer callback owns the service.
    service.reset();
    EXPECT_TRUE(weak.expired());
    // Going away leaves neither a hidden pointer nor observers behind.
    EXPECT_FALSE(pointer.isHidden());
    EXPECT_EQ(pointer.monitorCount(), 0u);
    EXPECT_EQ(sim.systemEvents->observerCount(), 0u);
    sim.mainLoop->advance(1min);
    EXPECT_EQ(pointer.hideCount(), 1);
}

}  // namespace
