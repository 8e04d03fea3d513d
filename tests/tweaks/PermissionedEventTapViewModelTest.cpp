// One set of state-machine cases, run over every tweak view model variant.
#include <gtest/gtest.h>

#include "FakeTweakService.h"
#include "core/PermissionManager.h"
#include "platform/sim/SimHost.h"
#include "tweaks/common/PermissionedEventTapViewModel.h"
#include "tweaks/finder_backspace/FinderBackspaceViewModel.h"
#include "tweaks/finder_cut_paste/FinderCutPasteViewModel.h"
#include "tweaks/fine_media_controls/FineMediaControlsViewModel.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnViewModel.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementViewModel.h"

using namespace std::chrono_literals;
using namespace velmo;
using platform::Permission;
using tweaks_tests::FakeTweakService;

namespace {

// Describes for each tweak how to build its view model, which fake service stands behind it and
// which texts it shows. The fixture builds the view model from such a description over simulated
// permissions and a simulated main loop, and records the kinds of the states it publishes. The
// cases drive it from inactive through requestingPermission and awaitingConfirmation to active
// with its own methods, and advance the simulated time to run rechecks, health checks and recovery
// attempts. Grants and the scripted answers of the service must be set before the call that reads
// them.
struct GenericTweak {
    using Service = FakeTweakService<PermissionedEventTapServicing>;
    static constexpr std::string_view head = "Menunggu izin ";
    static constexpr std::string_view exhausted =
        "Tweak berhenti karena desktop terus menolak pemantauan input. Cek izin Velmo, lalu nyalain lagi.";
    static std::shared_ptr<PermissionedEventTapViewModel> make(
        platform::sim::SimHost& sim, std::shared_ptr<PermissionManaging> permissions,
        std::shared_ptr<Service> service) {
        return PermissionedEventTapViewModel::make(std::move(permissions), std::move(service), sim.mainLoop);
    }
};

// Differs from the generic tweak in its service interface and in both texts. make() returns the
// shared base type, so that the fixture can drive this view model like the others.
struct DeleteKeyToTrash {
    using Service = FakeTweakService<FinderBackspaceServicing>;
    static constexpr std::string_view head = "Nunggu izin ";
    static constexpr std::string_view exhausted =
        "Delete Key to Trash berhenti karena desktop terus menolak pemantauan input. Cek izin Velmo, lalu "
        "nyalain lagi.";
    static std::shared_ptr<PermissionedEventTapViewModel> make(
        platform::sim::SimHost& sim, std::shared_ptr<PermissionManaging> permissions,
        std::shared_ptr<Service> service) {
        return FinderBackspaceViewModel::make(std::move(permissions), std::move(service), sim.mainLoop);
    }
};

// Has its own texts and service too, and its view model takes a defaults suite besides, which
// comes from the simulated host of the test.
struct FinderCutPaste {
    using Service = FakeTweakService<FinderCutPasteServicing>;
    static constexpr std::string_view head = "Nunggu izin ";
    static constexpr std::string_view exhausted =
        "File Manager Cut & Paste berhenti karena desktop terus menolak pemantauan input. Cek izin Velmo, "
        "lalu nyalain lagi.";
    static std::shared_ptr<PermissionedEventTapViewModel> make(
        platform::sim::SimHost& sim, std::shared_ptr<PermissionManaging> permissions,
        std::shared_ptr<Service> service) {
        return FinderCutPasteViewModel::make(std::move(permissions), std::move(service),
                                             sim.defaults->suite("QR2741M509.com.quintel.Velmo"),
                                             sim.mainLoop);
    }
};

// The subclasses of the shared view model run its machine with its texts.
template <class ViewModel>
struct SharedMachineSubclass : GenericTweak {
    // Hides the make() of GenericTweak rather than overriding it: the fixture calls Variant::make,
    // which finds this one, while Service, head and exhausted are still the inherited ones.
    static std::shared_ptr<PermissionedEventTapViewModel> make(
        platform::sim::SimHost& sim, std::shared_ptr<PermissionManaging> permissions,
        std::shared_ptr<Service> service) {
        return ViewModel::make(std::move(permissions), std::move(service), sim.mainLoop);
    }
};
using OpenFilesWithReturn = SharedMachineSubclass<FinderOpenWithReturnViewModel>;
using ScrollEnhancement = SharedMachineSubclass<ScrollEnhancementViewModel>;

// Shares the generic texts and service, but its view model also needs notifications and an
// environment provider, both taken from the simulated host.
struct FineVolumeAndBrightness : GenericTweak {
    static std::shared_ptr<PermissionedEventTapViewModel> make(
        platform::sim::SimHost& sim, std::shared_ptr<PermissionManaging> permissions,
        std::shared_ptr<Service> service) {
        return FineMediaControlsViewModel::make(
            std::move(permissions), std::move(service), sim.mainLoop, sim.notifications,
            std::make_shared<SystemFineMediaControlEnvironmentProvider>(sim.displays));
    }
};

// Members are initialised in the order written, and later ones need earlier ones: the view model
// takes the permissions, the service and the host, and the recording listens to the view model.
// Destruction runs the other way, so the recording goes before the vector its callback fills.
template <class Variant>
struct TweakStateMachine : ::testing::Test {
    platform::sim::SimHost sim;
    std::shared_ptr<PermissionManager> permissions = std::make_shared<PermissionManager>(sim.permissions);
    std::shared_ptr<typename Variant::Service> service = std::make_shared<typename Variant::Service>();
    std::shared_ptr<PermissionedEventTapViewModel> viewModel = Variant::make(sim, permissions, service);
    std::vector<FeatureState::Kind> published;
    support::Connection recording =
        viewModel->state.changed.connect([this](const FeatureState& s) { published.push_back(s.kind()); });

    void grant(Permission permission) { sim.permissions->setGranted(permission, true); }
    void grantBoth() {
        grant(Permission::accessibility);
        grant(Permission::inputMonitoring);
    }
    // Brings the view model to active, then clears both records so that a case counts from zero. A
    // failing ASSERT leaves just this helper, not the case that called it.
    void activate() {
        grantBoth();
        viewModel->requestEnable();
        viewModel->confirmActivation();
        ASSERT_EQ(viewModel->state.get(), FeatureState::active);
        published.clear();
        service->calls.clear();
    }
    // Puts the variant's opening before the permission name, as in "Nunggu izin Accessibility…"
    // for DeleteKeyToTrash.
    std::string waiting(std::string_view tail) const {
        return std::string(Variant::head) + std::string(tail);
    }
};

using Variants = ::testing::Types<GenericTweak, DeleteKeyToTrash, FinderCutPaste, OpenFilesWithReturn,
                                  FineVolumeAndBrightness, ScrollEnhancement>;
// Each typed case below runs once per variant, six times in all. Inside a case the fixture is a
// dependent base class, so its members are reached through this->.
TYPED_TEST_SUITE(TweakStateMachine, Variants);

}  // namespace

TYPED_TEST(TweakStateMachine, StartsInactiveWithoutMessageOrTasksAndWiresTheEmergencyCallback) {
    auto& vm = *this->viewModel;
    EXPECT_EQ(vm.state.get(), FeatureState::inactive);
    EXPECT_FALSE(vm.shouldShowFailure());
    EXPECT_EQ(vm.statusText(), std::nullopt);
    EXPECT_EQ(vm.permissionOrder(), (std::vector<FeaturePermission>{FeaturePermission::accessibility,
                                                                    FeaturePermission::inputMonitoring}));
    // The view model hands its callback to the service on construction, before anything is
    // switched on.
    EXPECT_TRUE(this->service->emergency);
}

TYPED_TEST(TweakStateMachine, WithBothPermissionsGrantedGoesStraightToTheConfirmation) {
    this->grantBoth();
    this->viewModel->requestEnable();
    EXPECT_EQ(this->viewModel->state.get(), FeatureState::awaitingConfirmation);
    EXPECT_TRUE(this->viewModel->shouldShowConfirmation());
    EXPECT_TRUE(this->sim.permissions->prompts().empty());
}

TYPED_TEST(TweakStateMachine, AsksForAccessibilityFirstAndForInputMonitoringOnlyOnceItIsGranted) {
    auto& vm = *this->viewModel;
    vm.requestEnable();
    EXPECT_EQ(vm.state.get(), FeatureState::requestingPermission);
    EXPECT_TRUE(vm.isBusy());
    EXPECT_EQ(vm.pendingPermission(), FeaturePermission::accessibility);
    EXPECT_EQ(vm.statusText(), this->waiting("Accessibility…"));
    EXPECT_EQ(this->sim.permissions->prompts(), std::vector<Permission>{Permission::accessibility});

    // The user grants it in System Settings and comes back.
    this->grant(Permission::accessibility);
    // The grant alone changes nothing; becoming active is what schedules the rechecks, the first
    // after 700 ms.
    vm.applicationDidBecomeActive();
    this->sim.mainLoop->advance(700ms);
    // The recheck finds Accessibility granted and the walk goes straight on to prompt for the next
    // permission.
    EXPECT_EQ(vm.pendingPermission(), FeaturePermission::inputMonitoring);
    EXPECT_EQ(vm.statusText(), this->waiting("Input Monitoring…"));
    EXPECT_EQ(this->sim.permissions->prompts(),
              (std::vector<Permission>{Permission::accessibility, Permission::inputMonitoring}));
    // The new prompt starts no recheck of its own; that takes another return to the application.
    EXPECT_FALSE(vm.hasPermissionRecheckTask());

    // A prompt that grants at once moves on without waiting.
    this->sim.permissions->scriptRequest(Permission::inputMonitoring,
                                         platform::sim::SimPermissions::Answer::grantNow());
    // Back to inactive first, because requestEnable() does nothing while a permission is being
    // requested.
    vm.cleanup();
    vm.requestEnable();
    EXPECT_EQ(vm.state.get(), FeatureState::awaitingConfirmation);
    EXPECT_FALSE(vm.isWaitingForPermission());
}

TYPED_TEST(TweakStateMachine, ChecksTheAwaitedPermissionAtSevenTenthsOfASecondThenEverySecondTenTimes) {
    auto& vm = *this->viewModel;
    vm.requestEnable();
    vm.applicationDidBecomeActive();
    // Checks fall at 0.7, 1.7 … 9.7 s, that is 0.7 + 9 × 1 s for the tenth. At 9699 ms nine have
    // run, and none of them may give up.
    this->sim.mainLoop->advance(9699ms);
    EXPECT_EQ(vm.state.get(), FeatureState::requestingPermission);
    EXPECT_FALSE(vm.shouldShowFailure());
    this->sim.mainLoop->advance(1ms);  // the tenth check, 9.7 s after becoming active
    // Running out of checks ends in inactive, not failed, so the message is what makes
    // shouldShowFailure() true.
    EXPECT_EQ(vm.state.get(), FeatureState::inactive);
    EXPECT_EQ(
        vm.failureMessage.get(),
        "Izin Accessibility masih belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi X11, "
        "lalu buka ulang Velmo.");
    EXPECT_EQ(vm.statusText(), std::nullopt);
    EXPECT_TRUE(vm.shouldShowFailure());
    EXPECT_FALSE(vm.isWaitingForPermission());
    EXPECT_EQ(vm.pendingPermission(), std::nullopt);
    EXPECT_EQ(this->sim.mainLoop->pendingCount(), 0u);

    // Input Monitoring has its own instruction.
    this->grant(Permission::accessibility);
    // Starting again clears the old message; the walk now passes Accessibility and stops at Input
    // Monitoring.
    vm.requestEnable();
    EXPECT_FALSE(vm.shouldShowFailure());
    vm.applicationDidBecomeActive();
    this->sim.mainLoop->advance(10s);
    ASSERT_TRUE(vm.failureMessage.get());
    EXPECT_NE(vm.failureMessage.get()->find("Izin Input Monitoring masih belum aktif"), std::string::npos);
}

TYPED_TEST(TweakStateMachine, AGrantBetweenTwoChecksIsNoticedAtTheNextCheck) {
    auto& vm = *this->viewModel;
    // With this one granted beforehand, a single successful check is enough to reach the
    // confirmation.
    this->grant(Permission::inputMonitoring);
    vm.requestEnable();
    vm.applicationDidBecomeActive();
    this->sim.mainLoop->advance(2s);
    this->grant(Permission::accessibility);
    // The time is now 2.699 s: the checks at 0.7 and 1.7 s came before the grant and the next is 1
    // ms away.
    this->sim.mainLoop->advance(699ms);
    EXPECT_EQ(vm.state.get(), FeatureState::requestingPermission);
    this->sim.mainLoop->advance(1ms);  // the check at 2.7 s
    EXPECT_EQ(vm.state.get(), FeatureState::awaitingConfirmation);
    EXPECT_FALSE(vm.hasPermissionRecheckTask());
}

TYPED_TEST(TweakStateMachine, BecomingActiveAgainReplacesTheRecheckAndDoesNothingWhileNothingIsAwaited) {
    auto& vm = *this->viewModel;
    vm.applicationDidBecomeActive();
    EXPECT_FALSE(vm.hasPermissionRecheckTask());

    this->grant(Permission::inputMonitoring);
    vm.requestEnable();
    vm.applicationDidBecomeActive();
    this->sim.mainLoop->advance(500ms);
    vm.applicationDidBecomeActive();  // only this one survives: its checks fall at 1.2, 2.2 … s
    this->sim.mainLoop->advance(100ms);
    // Granted at 0.6 s, ahead of the 0.7 s check of the first recheck. Had that one survived, the
    // state would change there and not at 1.2 s.
    this->grant(Permission::accessibility);
    this->sim.mainLoop->advance(599ms);
    EXPECT_EQ(vm.state.get(), FeatureState::requestingPermission);
    this->sim.mainLoop->advance(1ms);
    EXPECT_EQ(vm.state.get(), FeatureState::awaitingConfirmation);
}

TYPED_TEST(TweakStateMachine, RequestEnableActsOnlyFromInactiveOrFailed) {
    auto& vm = *this->viewModel;
    vm.requestEnable();  // requestingPermission
    vm.requestEnable();
    EXPECT_EQ(this->sim.permissions->prompts().size(), 1u);

    this->grantBoth();
    // cleanup() leaves requestingPermission, so that the next requestEnable() is accepted and,
    // with both granted, stops at the confirmation.
    vm.cleanup();
    vm.requestEnable();  // awaitingConfirmation
    this->published.clear();
    vm.requestEnable();
    vm.confirmActivation();  // active
    this->published.clear();
    vm.requestEnable();
    EXPECT_TRUE(this->published.empty());
    EXPECT_EQ(vm.state.get(), FeatureState::active);
}

TYPED_TEST(TweakStateMachine, ConfirmationActivatesAndStartsTheHealthLoop) {
    auto& vm = *this->viewModel;
    this->grantBoth();
    vm.requestEnable();
    this->published.clear();
    vm.confirmActivation();
    // One call publishes both, with activating first; awaitingConfirmation was cleared from the
    // record just before.
    EXPECT_EQ(this->published, (std::vector{FeatureState::Kind::activating, FeatureState::Kind::active}));
    EXPECT_TRUE(vm.isOn());
    EXPECT_EQ(vm.statusText(), std::nullopt);
    EXPECT_TRUE(vm.hasHealthCheckTask());

    // Every 2 s the service is asked to recover if needed; never once it is off.
    this->sim.mainLoop->advance(5999ms);
    // The checks at 2 and 4 s have run; the third is due at 6 s, 1 ms from here.
    EXPECT_EQ(this->service->count("recover"), 2);
    this->sim.mainLoop->advance(1ms);
    EXPECT_EQ(this->service->count("recover"), 3);
    vm.deactivate();
    EXPECT_FALSE(vm.hasHealthCheckTask());
    this->sim.mainLoop->advance(10s);
    EXPECT_EQ(this->service->count("recover"), 3);
    EXPECT_EQ(this->sim.mainLoop->pendingCount(), 0u);
}

TYPED_TEST(TweakStateMachine, AFailedActivationCleansTheServiceUpAndShowsTheErrorAsFailure) {
    auto& vm = *this->viewModel;
    this->grantBoth();
    this->service->activationError = "Desktop menolak.";
    vm.requestEnable();
    vm.confirmActivation();
    // The service is told to clean up after an activate() that failed, with no deactivate()
    // between.
    EXPECT_EQ(this->service->calls, (std::vector<std::string>{"activate", "cleanup"}));
    EXPECT_EQ(vm.state.get(), FeatureState::failed("Desktop menolak."));
    EXPECT_EQ(vm.failureMessage.get(), "Desktop menolak.");
    EXPECT_EQ(vm.statusText(), "Belum berhasil. Klik switch buat coba lagi.");
    EXPECT_FALSE(vm.hasHealthCheckTask());

    // Trying again from failed clears the message before the walk.
    this->service->activationError.reset();
    vm.requestEnable();
    EXPECT_EQ(vm.failureMessage.get(), std::nullopt);
    EXPECT_EQ(vm.state.get(), FeatureState::awaitingConfirmation);
    vm.cancelConfirmation();
    EXPECT_EQ(vm.state.get(), FeatureState::inactive);
    vm.cancelConfirmation();
    EXPECT_EQ(vm.state.get(), FeatureState::inactive);
}

TYPED_TEST(TweakStateMachine, DismissingTheFailureClearsTheMessageAndLeavesFailed) {
    auto& vm = *this->viewModel;
    this->grantBoth();
    this->service->activationError = "nope";
    vm.requestEnable();
    vm.confirmActivation();
    vm.dismissFailure();
    EXPECT_EQ(vm.state.get(), FeatureState::inactive);
    EXPECT_FALSE(vm.shouldShowFailure());

    vm.failureMessage = "old";  // dismissing in inactive keeps inactive
    vm.dismissFailure();
    EXPECT_EQ(vm.state.get(), FeatureState::inactive);
    EXPECT_FALSE(vm.shouldShowFailure());
}

TYPED_TEST(TweakStateMachine, RestoreAtLaunchActivatesSilentlyOnlyWithEveryPermissionAlreadyGranted) {
    auto& vm = *this->viewModel;
    this->grant(Permission::accessibility);
    // One permission of two is not enough, and at launch a missing one leads to no prompt and no
    // published state.
    EXPECT_FALSE(vm.restoreAtLaunch());
    EXPECT_TRUE(this->sim.permissions->prompts().empty());
    EXPECT_TRUE(this->published.empty());

    this->grant(Permission::inputMonitoring);
    this->service->activationError = "nope";
    EXPECT_FALSE(vm.restoreAtLaunch());
    // Unlike a failure after confirmActivation(), one at launch goes back to inactive and leaves
    // no message for the user.
    EXPECT_EQ(this->published, (std::vector{FeatureState::Kind::activating, FeatureState::Kind::inactive}));
    EXPECT_EQ(this->service->calls, (std::vector<std::string>{"activate", "cleanup"}));
    EXPECT_FALSE(vm.shouldShowFailure());

    this->service->activationError.reset();
    EXPECT_TRUE(vm.restoreAtLaunch());
    EXPECT_TRUE(vm.isOn());
    EXPECT_TRUE(vm.hasHealthCheckTask());
    EXPECT_FALSE(vm.restoreAtLaunch());  // not inactive any more
}

TYPED_TEST(TweakStateMachine, DeactivateStopsARunningServiceEvenWhenTheStateIsInactive) {
    auto& vm = *this->viewModel;
    vm.deactivate();
    EXPECT_TRUE(this->service->calls.empty());
    EXPECT_TRUE(this->published.empty());

    // The service is made active behind the view model's back. deactivate() therefore cannot rely
    // on its own state; it has to ask the service as well.
    this->service->active = true;
    vm.deactivate();
    EXPECT_EQ(this->service->calls, std::vector<std::string>{"deactivate"});
    EXPECT_EQ(this->published, (std::vector{FeatureState::Kind::deactivating, FeatureState::Kind::inactive}));
}

TYPED_TEST(TweakStateMachine, CleanupStopsEverythingAndKeepsTheFailureMessage) {
    auto& vm = *this->viewModel;
    vm.requestEnable();
    vm.applicationDidBecomeActive();
    vm.failureMessage = "kept";
    vm.cleanup();
    EXPECT_EQ(vm.state.get(), FeatureState::inactive);
    EXPECT_FALSE(vm.isWaitingForPermission());
    EXPECT_EQ(vm.pendingPermission(), std::nullopt);
    EXPECT_FALSE(vm.hasPermissionRecheckTask());
    EXPECT_EQ(vm.failureMessage.get(), "kept");
    EXPECT_EQ(this->service->calls, std::vector<std::string>{"cleanup"});
    // Long enough to pass all ten checks that the dropped recheck would have made, the last at 9.7
    // s.
    this->sim.mainLoop->advance(20s);
    EXPECT_EQ(vm.state.get(), FeatureState::inactive);
}

TYPED_TEST(TweakStateMachine, TheEmergencyCallbackRecoversOnlyWhileActiveAndNoRecoveryRuns) {
    auto& vm = *this->viewModel;
    this->service->emergency();
    EXPECT_TRUE(this->service->calls.empty());

    this->activate();
    // Each recover call uses up one answer; when they run out the service's default applies.
    this->service->recoverAnswers = {false, false, false};  // at once, after 250 and 750 ms; then it works
    this->service->emergency();
    EXPECT_TRUE(vm.hasRecoveryTask());
    this->service->emergency();  // a recovery runs: nothing more
    EXPECT_EQ(this->service->count("recover"), 1);
    this->sim.mainLoop->advance(749ms);
    EXPECT_EQ(this->service->count("recover"), 2);
    this->sim.mainLoop->advance(1ms);     // the third attempt fails, the fourth …
    this->sim.mainLoop->advance(1000ms);  // … at 1750 ms succeeds
    // Attempts ran at 0, 250, 750 and 1750 ms. The first health check is due at 2 s, so all four
    // belong to the recovery.
    EXPECT_EQ(this->service->count("recover"), 4);
    EXPECT_FALSE(vm.hasRecoveryTask());
    EXPECT_TRUE(vm.isOn());
    EXPECT_TRUE(vm.hasHealthCheckTask());
}

TYPED_TEST(TweakStateMachine, ExhaustedRecoveryFailsWithTheTweaksOwnMessageAfterSixAttempts) {
    auto& vm = *this->viewModel;
    this->activate();
    this->service->recoverDefault = false;
    this->service->emergency();
    // The attempt made inside emergency() lies before this point, so the list collects just the
    // timed retries.
    const auto start = this->sim.mainLoop->continuousNow();
    std::vector<std::chrono::milliseconds> attempts;
    // Jumps from timer to timer, which gives the exact time of each attempt. The loop ends when
    // the view model leaves active or no timer is left.
    while (vm.isOn() && this->sim.mainLoop->nextDeadline()) {
        const auto before = this->service->count("recover");
        this->sim.mainLoop->advance(*this->sim.mainLoop->nextDeadline());
        // A step that ran something else, such as a health check, leaves the count as it was and
        // is not recorded.
        if (this->service->count("recover") > before)
            attempts.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                this->sim.mainLoop->continuousNow() - start));
    }
    // The health checks at 2, 4 and 6 s find the recovery running and ask nothing.
    EXPECT_EQ(attempts, (std::vector<std::chrono::milliseconds>{250ms, 750ms, 1750ms, 3750ms, 6750ms}));
    // One attempt at once and five after waits of 250, 500, 1000, 2000 and 3000 ms, which add up
    // to 6750 ms.
    EXPECT_EQ(this->service->count("recover"), 6);
    EXPECT_EQ(this->service->calls.back(), "cleanup");
    EXPECT_EQ(vm.state.get(), FeatureState::failed(std::string(TypeParam::exhausted)));
    EXPECT_EQ(vm.failureMessage.get(), std::string(TypeParam::exhausted));
    EXPECT_FALSE(vm.hasHealthCheckTask());
    EXPECT_FALSE(vm.hasRecoveryTask());
}

TYPED_TEST(TweakStateMachine, TheHealthLoopStartsTheRecoveryWhenTheServiceCannotRecoverAtOnce) {
    auto& vm = *this->viewModel;
    this->activate();
    // The health check at 2 s uses up the false. The true is left for the retry 250 ms later; were
    // it read at once, no recovery task would remain at 2 s.
    this->service->recoverAnswers = {false, true};
    this->sim.mainLoop->advance(2s);
    EXPECT_TRUE(vm.hasRecoveryTask());
    this->sim.mainLoop->advance(250ms);
    EXPECT_FALSE(vm.hasRecoveryTask());
    EXPECT_TRUE(vm.isOn());
}

TYPED_TEST(TweakStateMachine, AViewModelThatIsGoneEndsItsTasks) {
    this->activate();
    this->viewModel->requestEnable();
    auto emergency = this->service->emergency;
    this->recording.reset();
    // Drops the fixture's reference. Neither the callback nor 30 s of due health checks may reach
    // the service after this, and going away must not call its cleanup() or deactivate() either.
    this->viewModel.reset();
    emergency();
    this->sim.mainLoop->advance(30s);
    EXPECT_TRUE(this->service->calls.empty());
}

namespace {

// Reports every request as granted while the check keeps saying no, as a system that has not caught up
// with the user's grant yet.
struct LaggingPermissions : PermissionManaging {
    std::vector<FeaturePermission> requests;
    bool isGranted(FeaturePermission) override { return false; }
    // Claims success while isGranted() stays false; a walk that went by the answer would move on
    // to the next permission or ask again without end.
    bool request(FeaturePermission permission) override {
        requests.push_back(permission);
        return true;
    }
};

}  // namespace

TEST(TweakPermissionWalk, AsksForEachPermissionAtMostOncePerWalkAndThenWaits) {
    platform::sim::SimHost sim;
    auto permissions = std::make_shared<LaggingPermissions>();
    auto service = std::make_shared<FakeTweakService<PermissionedEventTapServicing>>();
    auto vm = PermissionedEventTapViewModel::make(permissions, service, sim.mainLoop);
    vm->requestEnable();
    // The request was answered with true, yet Input Monitoring is not asked for: the walk goes by
    // isGranted().
    EXPECT_EQ(permissions->requests, std::vector<FeaturePermission>{FeaturePermission::accessibility});
    EXPECT_EQ(vm->state.get(), FeatureState::requestingPermission);
    EXPECT_TRUE(vm->isWaitingForPermission());
    EXPECT_EQ(vm->pendingPermission(), FeaturePermission::accessibility);

    // Each later walk (a re-check that finds nothing, a new switch-on) asks once more at most.
    vm->cleanup();
    vm->requestEnable();
    EXPECT_EQ(permissions->requests.size(), 2u);
}
