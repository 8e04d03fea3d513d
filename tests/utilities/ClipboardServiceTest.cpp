/*
 * Checks the automatic clearing of the pasteboard on a simulated clock that moves only through
 * advance. While switched on, the service polls the pasteboard's change count against
 * observedChangeCount; a difference starts a countdown of one minute, and sleep or a screen lock
 * clears at once. Whoever clears the pasteboard has to record the new count, or the poll takes the
 * clearing for a copy.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimHost.h"
#include "utilities/ClipboardService.h"

using namespace std::chrono_literals;
using velmo::ClipboardService;
using velmo::platform::SystemEvent;

namespace {

struct ClipboardServiceTest : ::testing::Test {
    velmo::platform::sim::SimHost sim;
    // Refers to the object that sim holds and the service receives, so sim has to be declared
    // first.
    velmo::platform::sim::SimPasteboard& pasteboard = *sim.pasteboard;
    std::shared_ptr<ClipboardService> service =
        ClipboardService::make(sim.mainLoop, sim.pasteboard, sim.systemEvents);

    // A copy made half a second into a poll period, as a user's copy falls anywhere between ticks.
    void copyBetweenTicks() {
        // With a poll each second, a copy at 0.5 s is seen by the tick at 1 s.
        sim.mainLoop->advance(500ms);
        pasteboard.simulateCopy();
    }
};

TEST_F(ClipboardServiceTest, WhatIsOnThePasteboardWhenSwitchedOnStays) {
    service->setAutoClear(true);
    EXPECT_TRUE(service->isAutoClearActive());
    sim.mainLoop->advance(10min);
    EXPECT_TRUE(pasteboard.hasContents());
    EXPECT_EQ(pasteboard.clearCount(), 0);
}

TEST_F(ClipboardServiceTest, ACopyIsClearedAMinuteAfterThePollSawIt) {
    service->setAutoClear(true);
    copyBetweenTicks();
    sim.mainLoop->advance(500ms);  // the tick that sees the copy
    // The minute runs from the tick and not from the copy, so the clear comes 60.5 s after the
    // copy. One millisecond earlier the contents are still there.
    sim.mainLoop->advance(59999ms);
    EXPECT_TRUE(pasteboard.hasContents());
    sim.mainLoop->advance(1ms);
    EXPECT_FALSE(pasteboard.hasContents());
    EXPECT_EQ(service->observedChangeCount, pasteboard.changeCount());
    sim.mainLoop->advance(10min);  // its own clearing starts no countdown
    EXPECT_EQ(pasteboard.clearCount(), 1);
}

TEST_F(ClipboardServiceTest, ASecondCopyRestartsTheCountdown) {
    service->setAutoClear(true);
    copyBetweenTicks();
    sim.mainLoop->advance(30s);
    // On the clock, the first copy is seen at 1 s and would be cleared at 61 s. This one comes at
    // 30.5 s, is seen at 31 s and moves the clear to 91 s; the checks at 89.5 s and 91.5 s lie on
    // either side.
    pasteboard.simulateCopy();
    sim.mainLoop->advance(59s);  // 89.5 s after the first copy
    EXPECT_TRUE(pasteboard.hasContents());
    sim.mainLoop->advance(2s);
    EXPECT_FALSE(pasteboard.hasContents());
    EXPECT_EQ(pasteboard.clearCount(), 1);
}

TEST_F(ClipboardServiceTest, SleepAndLockClearAtOnceOnlyWhileRunning) {
    for (const auto event : {SystemEvent::willSleep, SystemEvent::screenLocked}) {
        // Copied before switching on, so no countdown is running: the clear on sleep or lock must
        // not depend on one.
        pasteboard.simulateCopy();
        service->setAutoClear(true);
        sim.systemEvents->simulate(SystemEvent::didWake);
        sim.systemEvents->simulate(SystemEvent::screenUnlocked);
        EXPECT_TRUE(pasteboard.hasContents());
        sim.systemEvents->simulate(event);
        EXPECT_FALSE(pasteboard.hasContents());
        EXPECT_EQ(service->observedChangeCount, pasteboard.changeCount());
        service->stop();
        pasteboard.simulateCopy();
        sim.systemEvents->simulate(event);
        EXPECT_TRUE(pasteboard.hasContents());
    }
    // One clear for each of the two events; the copies made after stop add none.
    EXPECT_EQ(pasteboard.clearCount(), 2);
}

TEST_F(ClipboardServiceTest, SwitchedOffWhileAClearIsPendingKeepsTheContents) {
    service->setAutoClear(true);
    copyBetweenTicks();
    sim.mainLoop->advance(10s);
    // Switching off has to drop the running countdown as well as the poll, or the contents would
    // vanish up to a minute later.
    service->setAutoClear(false);
    EXPECT_FALSE(service->isAutoClearActive());
    EXPECT_EQ(sim.systemEvents->observerCount(), 0u);
    sim.mainLoop->advance(10min);
    EXPECT_TRUE(pasteboard.hasContents());
    EXPECT_EQ(sim.mainLoop->pendingCount(), 0u);
}

TEST_F(ClipboardServiceTest, AClearingByTheOwnerStartsNoCountdown) {
    service->setAutoClear(true);
    sim.mainLoop->advance(500ms);
    pasteboard.clearContents();
    // Must happen before the next tick, which would otherwise see a changed count and start a
    // countdown.
    service->observedChangeCount = pasteboard.changeCount();
    sim.mainLoop->advance(10min);
    EXPECT_EQ(pasteboard.clearCount(), 1);
}

TEST_F(ClipboardServiceTest, SwitchingOnTwiceKeepsOneTimerAndOneSetOfObservers) {
    service->setAutoClear(true);
    service->setAutoClear(true);
    EXPECT_EQ(sim.systemEvents->observerCount(), 2u);
    copyBetweenTicks();
    sim.mainLoop->advance(61s);
    EXPECT_EQ(pasteboard.clearCount(), 1);
}

TEST_F(ClipboardServiceTest, ItsTimerAndTaskHoldItWeakly) {
    service->setAutoClear(true);
    copyBetweenTicks();
    sim.mainLoop->advance(1s);
    // The tick at 1 s has started the countdown, so the repeating timer and the pending clear both
    // exist now. If either held a strong pointer, the reset below wouldn't destroy the service.
    std::weak_ptr<ClipboardService> weak = service;
    service.reset();
    EXPECT_TRUE(weak.expired());
    sim.mainLoop->advance(10min);
    EXPECT_TRUE(pasteboard.hasContents());
    EXPECT_EQ(sim.systemEvents->observerCount(), 0u);
}

}  // namespace
