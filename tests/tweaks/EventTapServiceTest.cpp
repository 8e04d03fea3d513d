// The tap frame that every tweak service shares, exercised through Finder Cut & Paste on the simulated
// session.
#include <gtest/gtest.h>

#include "core/PermissionManager.h"
#include "core/SystemFinderContextProvider.h"
#include "platform/sim/SimHost.h"
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"
#include "tweaks/finder_cut_paste/FinderCutPasteViewModel.h"

using namespace std::chrono_literals;
using namespace velmo;
using platform::EventTapLocation;
using platform::EventType;
using platform::LogLevel;
using platform::Permission;

namespace {

const std::string kStarted = "Finder Cut & Paste monitoring started";
const std::string kStopped = "Finder Cut & Paste monitoring stopped";

// The service is built but not started, and no permission is granted, so each test sets up its
// refusals and grants first and then activates.
struct TapFrame : ::testing::Test {
    platform::sim::SimHost sim;
    std::shared_ptr<FinderCutPasteService> service = FinderCutPasteService::make(
        sim.host(), std::make_shared<SystemFinderContextProvider>(sim.workspace, sim.accessibility),
        sim.pasteboard, sim.defaults->domain("QR2741M509.com.quintel.Velmo"));
    // Counts the notices that the service sends its owner when it cannot get its tap back.
    int emergencies = 0;

    TapFrame() {
        service->setOnEmergencyDeactivation([this] { ++emergencies; });
    }
    void grant() {
        sim.permissions->setGranted(Permission::accessibility, true);
        sim.permissions->setGranted(Permission::inputMonitoring, true);
    }
    std::vector<std::string> log() const { return sim.log->messages("FinderCutPaste"); }
    // Turns a refusal into its text, and a successful start into an empty string. Only the
    // service's own error type is caught; another exception escapes and fails the test.
    std::string activationError() {
        try {
            service->activate();
        } catch (const EventTapServiceError& error) {
            return error.what();
        }
        return "";
    }
    // Looked up anew on each call, because a rebuilt tap has another reference. With no tap
    // installed, at(0) throws instead of returning a stale one.
    platform::EventTapRef tap() const { return sim.eventTaps->taps().at(0).ref; }
};

}  // namespace

TEST_F(TapFrame, InstallsOneEnabledHeadTapForKeyEventsAtTheSessionLevel) {
    grant();
    service->activate();
    service->activate();  // already running: no error, no second tap
    const auto taps = sim.eventTaps->taps();
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].location, EventTapLocation::session);
    EXPECT_EQ(taps[0].placement, platform::EventTapPlacement::headInsert);
    EXPECT_EQ(taps[0].options, platform::EventTapOptions::defaultTap);
    // Each event type takes the bit of its number. Types 10 and 11 are key down and key up, so the
    // mask is 1024 + 2048 = 3072, and changes of modifier keys alone are not delivered.
    EXPECT_EQ(taps[0].mask, (1u << 10) | (1u << 11));
    EXPECT_TRUE(taps[0].enabled && taps[0].sourceOnMainRunLoop);
    EXPECT_TRUE(service->isActive());
    // Two activate calls leave one message, so the second did not restart anything.
    EXPECT_EQ(log(), std::vector<std::string>{kStarted});
    EXPECT_TRUE(sim.log->contains("FinderCutPaste", LogLevel::info, kStarted));
}

TEST_F(TapFrame, RefusalsBecomeTheServicesErrorsAndLeaveNothingBehind) {
    // The obstacles are removed one at a time, so each activation reaches the next check:
    // Accessibility, Input Monitoring, the tap itself, then its run loop source.
    EXPECT_EQ(activationError(),
              "Izin Accessibility belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi X11, "
              "lalu buka ulang Velmo.");
    sim.permissions->setGranted(Permission::accessibility, true);
    EXPECT_EQ(activationError(),
              "Izin Input Monitoring belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi "
              "X11, lalu buka ulang Velmo.");
    EXPECT_TRUE(sim.eventTaps->creationAttempts().empty()) << "permissions are checked before any tap";

    sim.permissions->setGranted(Permission::inputMonitoring, true);
    sim.eventTaps->refuseTaps(EventTapLocation::session);
    // Both locations have to refuse, because the service falls back to the second when the first
    // one fails.
    sim.eventTaps->refuseTaps(EventTapLocation::annotatedSession);
    EXPECT_EQ(activationError(),
              "Desktop menolak pemantauan shortcut file manager. Tutup semua instance Velmo, buka satu "
              "aplikasi saja, lalu coba lagi.");
    // The list covers the whole test so far: two attempts, session first, both from this last
    // activation.
    EXPECT_EQ(sim.eventTaps->creationAttempts(),
              (std::vector{EventTapLocation::session, EventTapLocation::annotatedSession}));

    // The session location goes on refusing, so this start gets its tap from the fallback and
    // fails one step later, at the source.
    sim.eventTaps->refuseTaps(EventTapLocation::annotatedSession, false);
    sim.eventTaps->refuseRunLoopSources();
    EXPECT_EQ(activationError(), "Velmo belum bisa mantau shortcut file manager.");
    EXPECT_TRUE(sim.eventTaps->taps().empty()) << "the tap without a source is invalidated";
    EXPECT_FALSE(service->isActive());
    // Neither a start nor a stop is logged for a start that never succeeded.
    EXPECT_TRUE(log().empty());
}

TEST_F(TapFrame, RunsOnTheAnnotatedSessionTapWhenTheSessionTapIsRefused) {
    grant();
    sim.eventTaps->refuseTaps(EventTapLocation::session);
    service->activate();
    ASSERT_EQ(sim.eventTaps->taps().size(), 1u);
    EXPECT_EQ(sim.eventTaps->taps()[0].location, EventTapLocation::annotatedSession);
    EXPECT_TRUE(service->isActive());
}

TEST_F(TapFrame, StoppingRemovesTheTapAndLogsEvenWhenNothingRan) {
    service->cleanup();
    EXPECT_EQ(log(), std::vector<std::string>{kStopped});
    EXPECT_FALSE(service->isActive());

    grant();
    service->activate();
    service->deactivate();
    EXPECT_TRUE(sim.eventTaps->taps().empty());
    // The source is counted apart from the tap: removing the tap alone could leave its source on
    // the main run loop.
    EXPECT_EQ(sim.eventTaps->sourcesOnMainRunLoop(), 0u);
    // The first entry comes from the cleanup before any start, the other two from the real run.
    EXPECT_EQ(log(), (std::vector<std::string>{kStopped, kStarted, kStopped}));
}

TEST_F(TapFrame, RecoveryReenablesAWorkingTapAndRebuildsADeadOne) {
    grant();
    service->activate();
    // A rebuild logs a stop and a start, so after this an empty log proves that the tap was kept.
    sim.log->clear();
    EXPECT_TRUE(service->recoverIfNeeded());
    EXPECT_TRUE(log().empty()) << "a healthy tap is not rebuilt";

    sim.eventTaps->disableBySystem(tap());
    // The callback answers the system's switch-off by itself and logs a notice. Clearing the log
    // again keeps that notice out of the next check.
    sim.log->clear();
    sim.eventTaps->setTapEnabled(tap(), false);
    EXPECT_TRUE(service->recoverIfNeeded());
    EXPECT_TRUE(log().empty()) << "a disabled tap is enabled again";

    // Kept so that the rebuilt tap can be told from the dead one.
    const auto dead = tap();
    sim.eventTaps->invalidatePort(dead);
    EXPECT_FALSE(service->isActive());
    EXPECT_TRUE(service->recoverIfNeeded());
    EXPECT_NE(tap(), dead);
    // A dead port cannot be enabled again, so recovery runs the full stop and start.
    EXPECT_EQ(log(), (std::vector<std::string>{kStopped, kStarted}));

    sim.eventTaps->invalidatePort(tap());
    sim.eventTaps->refuseTaps(EventTapLocation::session);
    sim.eventTaps->refuseTaps(EventTapLocation::annotatedSession);
    EXPECT_FALSE(service->recoverIfNeeded());
    EXPECT_FALSE(service->isActive());
    // Even a failed recovery takes the dead tap away.
    EXPECT_TRUE(sim.eventTaps->taps().empty());
}

TEST_F(TapFrame, ADisabledTapIsEnabledAgainInTheCallbackOrReportedOnceOnTheMainLoop) {
    grant();
    service->activate();
    for (const auto reason : {EventType::tapDisabledByTimeout, EventType::tapDisabledByUserInput}) {
        sim.eventTaps->disableBySystem(tap(), reason);
        // Checked before the main loop runs, so the tap must have been enabled again inside the
        // callback itself.
        EXPECT_TRUE(service->isActive());
    }
    // Runs whatever the callbacks may have queued; only then does a count of zero mean that no
    // notice was sent.
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(emergencies, 0);
    EXPECT_TRUE(sim.log->contains("FinderCutPaste", LogLevel::notice,
                                  "Event tap was disabled; attempting automatic recovery"));

    // A tap that cannot be enabled again, or whose port died: the view model hears of it once, after the
    // callback, on the main loop.
    sim.eventTaps->refuseEnabling();
    sim.eventTaps->disableBySystem(tap());
    // Still zero: the notice is queued, because an owner that reacts by stopping or rebuilding the
    // tap must not do so from within the tap's own callback.
    EXPECT_EQ(emergencies, 0);
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(emergencies, 1);
    sim.eventTaps->disableBySystem(tap(), EventType::tapDisabledByTimeout, true);
    sim.mainLoop->runUntilIdle();
    // One notice for each of the two failures, not one for each attempt.
    EXPECT_EQ(emergencies, 2);
}

TEST_F(TapFrame, ANoticeForAServiceThatIsGoneIsDropped) {
    grant();
    service->activate();
    sim.eventTaps->disableBySystem(tap(), EventType::tapDisabledByUserInput, true);
    // Released while the notice is still queued. A notice that kept the service alive would reach
    // the fixture's callback and count 1.
    service.reset();
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(emergencies, 0);
}

TEST_F(TapFrame, TheViewModelRecoversATapThatTheSystemKilled) {
    grant();
    auto viewModel =
        FinderCutPasteViewModel::make(std::make_shared<PermissionManager>(sim.permissions), service,
                                      sim.defaults->domain("QR2741M509.com.quintel.Velmo"), sim.mainLoop);
    ASSERT_TRUE(viewModel->restoreAtLaunch());
    // The launch must have installed a tap, or this lookup throws.
    const auto first = tap();
    sim.eventTaps->invalidatePort(first);
    sim.mainLoop->advance(2s);  // the health check rebuilds it
    EXPECT_TRUE(viewModel->isOn());
    EXPECT_NE(tap(), first);

    // With every tap refused the recovery gives up after its schedule.
    sim.eventTaps->refuseTaps(EventTapLocation::session);
    sim.eventTaps->refuseTaps(EventTapLocation::annotatedSession);
    sim.eventTaps->invalidatePort(tap());
    // The first 2 s let the health check find the dead tap, and the further 6.75 s let the
    // recovery attempts run out, 8.75 s in all.
    sim.mainLoop->advance(2s + 6750ms);
    EXPECT_EQ(viewModel->state.get().kind(), FeatureState::Kind::failed);
    // Giving up also removes the dead tap.
    EXPECT_TRUE(sim.eventTaps->taps().empty());
}
