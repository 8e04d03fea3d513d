// The view model of Cleaning Mode and Cat Mode: the shared state machine over a mode service, the
// automatic exit date, and ends that the service makes itself.
#include <gtest/gtest.h>

#include "FakeTweakService.h"
#include "core/PermissionManager.h"
#include "platform/sim/SimHost.h"
#include "tweaks/cleaning_mode/CleaningModeService.h"
#include "tweaks/cleaning_mode/CleaningModeViewModel.h"

using namespace std::chrono_literals;
using namespace velmo;
using platform::Permission;
using Kind = FeatureState::Kind;

namespace {

// The base records each activate and deactivate in calls, while an end made through this type
// leaves no entry there. A test can therefore tell whether the view model stopped the service or
// the service stopped itself.
struct FakeModeService : tweaks_tests::FakeServiceCore<CleaningModeServicing> {
    // The mode ended by itself: the service stops, then tells its owner.
    void endByItself() {
        // Cleared before the notice goes out, so that a callback which asks isActive already gets
        // false.
        active = false;
        // The callback is an empty std::function until someone sets it, and calling an empty one
        // throws. The view model therefore has to exist before a test calls this.
        emergency();
    }
};

struct ModeViewModel : ::testing::Test {
    platform::sim::SimHost sim;
    std::shared_ptr<FakeModeService> service = std::make_shared<FakeModeService>();
    // Read through the lambda below, which captures the fixture, so a test can change the value
    // after the view model was built but before it confirms.
    int minutes = 5;
    // Members are initialized in the order of their declaration. The simulated host and the
    // service must stay above the view model, and the view model above the connections that
    // subscribe to it.
    std::shared_ptr<CleaningModeViewModel> viewModel = CleaningModeViewModel::make(
        std::make_shared<PermissionManager>(sim.permissions), service, [this] { return minutes; },
        sim.mainLoop);
    // Collects every published kind from construction on. A test that cares only about a later
    // part has to clear it first.
    std::vector<Kind> states;
    support::Connection recording =
        viewModel->state.changed.connect([this](const FeatureState& s) { states.push_back(s.kind()); });

    // Without both permissions requestEnable waits for a grant instead of asking for confirmation,
    // so tests call this before confirm.
    void grantBoth() {
        sim.permissions->setGranted(Permission::accessibility, true);
        sim.permissions->setGranted(Permission::inputMonitoring, true);
    }
    // A failed ASSERT returns from this helper only, before confirmActivation; the calling test
    // still goes on with its own checks.
    void confirm() {
        viewModel->requestEnable();
        ASSERT_EQ(viewModel->state.get().kind(), Kind::awaitingConfirmation);
        viewModel->confirmActivation();
    }
    // Whether every inactive or failed state was published with the exit date already cleared.
    bool dateAbsentWhenInactive = true;
    // The date is looked at inside the notification, not after the call. If the state were
    // published first and the date cleared just after it, a check at the end of the test would not
    // notice.
    support::Connection dateCheck = viewModel->state.changed.connect([this](const FeatureState& s) {
        const bool off = s.kind() == Kind::inactive || s.kind() == Kind::failed;
        if (off && viewModel->automaticExitDate.get()) dateAbsentWhenInactive = false;
    });
};

}  // namespace

TEST_F(ModeViewModel, ConfirmingActivatesTheModeAndSetsItsExitDateWithoutAHealthLoop) {
    grantBoth();
    confirm();
    EXPECT_EQ(viewModel->state.get(), FeatureState::active);
    ASSERT_TRUE(viewModel->automaticExitDate.get());
    // The simulated clock moves only when a test advances it, so the exit date can be compared
    // exactly instead of within a tolerance.
    EXPECT_EQ(*viewModel->automaticExitDate.get(), sim.mainLoop->now() + 5min);
    EXPECT_FALSE(viewModel->hasHealthCheckTask());
    EXPECT_EQ(service->calls, (std::vector<std::string>{"activate"}));

    // Nothing watches the service: the health and recovery schedule of the other tweaks never runs.
    sim.mainLoop->advance(10s);
    EXPECT_EQ(service->calls.size(), 1u);

    viewModel->deactivate();
    // The list was never cleared, so it holds the whole life of the mode, from the request to the
    // stop, with each kind published once.
    EXPECT_EQ(states, (std::vector<Kind>{Kind::awaitingConfirmation, Kind::activating, Kind::active,
                                         Kind::deactivating, Kind::inactive}));
    EXPECT_FALSE(viewModel->automaticExitDate.get());
    EXPECT_TRUE(dateAbsentWhenInactive);
}

TEST_F(ModeViewModel, TheExitDateFollowsTheMinutesTheModeReallyUses) {
    grantBoth();
    minutes = 4;  // not a permitted value: the mode runs 3 minutes
    confirm();
    // Neither the 4 minutes set above nor the fixture's 5 would pass: the date has to come from
    // the corrected value, or the user would be shown an end that does not match the real one.
    EXPECT_EQ(*viewModel->automaticExitDate.get(), sim.mainLoop->now() + 3min);
}

TEST_F(ModeViewModel, AnEndTheServiceMadeItselfTurnsTheSwitchOffWithoutAMessage) {
    grantBoth();
    confirm();
    // Drops awaitingConfirmation, activating and active, so that the list below holds only what
    // the service's own end publishes.
    states.clear();
    service->endByItself();
    EXPECT_EQ(states, (std::vector<Kind>{Kind::inactive}));  // never deactivating
    EXPECT_FALSE(viewModel->automaticExitDate.get());
    EXPECT_FALSE(viewModel->failureMessage.get());
    // The service had already stopped, so the view model must not send it a deactivate as well.
    EXPECT_EQ(service->calls, (std::vector<std::string>{"activate"}));

    // The notice holds the view model weakly.
    auto notice = service->emergency;
    // The copied callback outlives the fixture's reference to the view model. Calling it must then
    // do nothing; a callback with a plain pointer would reach a destroyed object.
    viewModel.reset();
    notice();
}

TEST_F(ModeViewModel, AFailedActivationStopsTheServiceAndShowsItsMessage) {
    grantBoth();
    service->activationError =
        "Ada lebih dari satu Velmo yang jalan. Tutup semuanya, buka versi terbaru aja, lalu coba lagi.";
    confirm();
    // The failed state carries the message and takes part in the comparison, so another text would
    // fail here too.
    EXPECT_EQ(viewModel->state.get(), FeatureState::failed(*service->activationError));
    EXPECT_EQ(viewModel->failureMessage.get(), service->activationError);
    EXPECT_EQ(viewModel->statusText(), "Belum berhasil. Klik switch buat coba lagi.");
    EXPECT_FALSE(viewModel->automaticExitDate.get());
    // The fake records the call before it throws, hence the "activate". The "deactivate" after it
    // clears away whatever a half-finished start may have left.
    EXPECT_EQ(service->calls, (std::vector<std::string>{"activate", "deactivate"}));

    viewModel->dismissFailure();
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
}

TEST_F(ModeViewModel, DecliningTheConfirmationReturnsToInactiveAndActivatesNothing) {
    grantBoth();
    viewModel->requestEnable();
    viewModel->cancelConfirmation();
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    EXPECT_TRUE(service->calls.empty());

    // In any other state it changes nothing.
    confirm();
    // The mode is active by now, so a late answer to the confirmation must not switch it off.
    viewModel->cancelConfirmation();
    EXPECT_EQ(viewModel->state.get(), FeatureState::active);
}

TEST_F(ModeViewModel, WaitsForPermissionsWithTheTwinsTextsAndIsNeverRestoredAtLaunch) {
    viewModel->requestEnable();
    EXPECT_EQ(viewModel->statusText(), "Nunggu izin Accessibility…");
    // Both permissions are missing, yet only the first is prompted for; the two are not requested
    // at once.
    EXPECT_EQ(sim.permissions->prompts(), (std::vector<Permission>{Permission::accessibility}));

    // Ends the waiting request before the grants arrive. The inactive state at the end shows that
    // they do not revive it.
    viewModel->cleanup();
    grantBoth();
    EXPECT_FALSE(viewModel->restoreAtLaunch());
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
}

TEST_F(ModeViewModel, DeactivatingAnIdleModeDoesNothingAndCleanupStopsARunningOne) {
    viewModel->deactivate();
    EXPECT_TRUE(service->calls.empty());
    EXPECT_TRUE(states.empty());

    grantBoth();
    // Fails the first start on purpose, so that the second one begins in the failed state, with no
    // dismissFailure in between.
    service->activationError = "first try fails";
    confirm();
    service->activationError.reset();
    viewModel->requestEnable();
    viewModel->confirmActivation();
    ASSERT_TRUE(viewModel->isOn());
    viewModel->cleanup();
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    EXPECT_FALSE(service->active);
    EXPECT_FALSE(viewModel->automaticExitDate.get());
    // This route publishes both a failed and an inactive state, so the check covers each of the
    // two kinds.
    EXPECT_TRUE(dateAbsentWhenInactive);
}

// The view model over the real service on the simulated session.
TEST(ModeViewModelOnTheSession, SixCommandPressesEndTheModeAndAnotherInstanceRefusesIt) {
    platform::sim::SimHost sim;
    sim.permissions->setGranted(Permission::accessibility, true);
    sim.permissions->setGranted(Permission::inputMonitoring, true);
    auto service = CleaningModeService::make(
        sim.host(), [] { return 5; }, true);
    // Service and view model each read the minutes from a function of their own. Both must give
    // the same value, or the published date and the real end drift apart.
    auto viewModel = CleaningModeViewModel::make(
        std::make_shared<PermissionManager>(sim.permissions), service, [] { return 5; }, sim.mainLoop);
    viewModel->requestEnable();
    viewModel->confirmActivation();
    ASSERT_TRUE(viewModel->isOn());
    // Each press adds 900 ms before it is sent, so the six fall at 10.9, 11.8, 12.7, 13.6, 14.5
    // and 15.4 s, every gap within the allowed 1.0 s.
    std::chrono::nanoseconds at = 10s;
    for (int i = 0; i < 6; ++i) {
        platform::InputEvent e;
        e.type = platform::EventType::flagsChanged;
        e.keyCode = 54;
        e.flags = platform::EventFlag::command;
        // The gaps exist only in the event timestamps, in nanoseconds; the main loop's clock is
        // not advanced between the presses.
        e.timestamp = static_cast<std::uint64_t>((at += 900ms).count());
        sim.eventTaps->input(e);
        // The same key without the Command flag is its release. Without it the following press
        // would look like a key still held, which counts only once.
        e.flags = 0;
        sim.eventTaps->input(e);
    }
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    EXPECT_FALSE(viewModel->automaticExitDate.get());
    EXPECT_TRUE(sim.overlayWindows->openWindows().empty());
    EXPECT_FALSE(sim.overlayWindows->isCursorHidden());

    // Five minutes after a new start, the mode ends by itself.
    viewModel->requestEnable();
    viewModel->confirmActivation();
    sim.mainLoop->advance(5min);
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    EXPECT_FALSE(viewModel->failureMessage.get());

    sim.runningInstances->setAnotherInstanceRunning(true);
    viewModel->requestEnable();
    viewModel->confirmActivation();
    EXPECT_EQ(
        viewModel->failureMessage.get(),
        "Ada lebih dari satu Velmo yang jalan. Tutup semuanya, buka versi terbaru aja, lalu coba lagi.");
    EXPECT_EQ(viewModel->statusText(), "Belum berhasil. Klik switch buat coba lagi.");
    // The refused start must not leave a tap that goes on intercepting input.
    EXPECT_TRUE(sim.eventTaps->taps().empty());
}
