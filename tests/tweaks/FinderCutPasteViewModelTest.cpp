// What File Manager Cut & Paste tells the Finder extension through the shared suite.
#include <gtest/gtest.h>

#include "FakeTweakService.h"
#include "core/PermissionManager.h"
#include "platform/sim/SimHost.h"
#include "tweaks/finder_cut_paste/FinderCutPasteFeature.h"

using namespace std::chrono_literals;
using namespace velmo;
using platform::Permission;

namespace {

// Checks what the Cut & Paste view model writes to the shared defaults suite as the tweak starts,
// stops and fails. The fixture gives the view model a fake service, the simulated main loop and
// the suite, so a test can provoke a failure through the service and read the result back from the
// suite. Permissions are granted before a test body runs. Tests that need a running tweak call
// activate(), and those that stop it finish with expectStopped().
struct CutPasteSharedState : ::testing::Test {
    platform::sim::SimHost sim;
    std::shared_ptr<platform::sim::SimDefaults> suite = sim.defaults->domain("QR2741M509.com.quintel.Velmo");
    std::shared_ptr<tweaks_tests::FakeTweakService<FinderCutPasteServicing>> service =
        std::make_shared<tweaks_tests::FakeTweakService<FinderCutPasteServicing>>();
    // Members are initialised in declaration order, so the suite and service above must stay ahead
    // of this one.
    std::shared_ptr<FinderCutPasteViewModel> viewModel = FinderCutPasteViewModel::make(
        std::make_shared<PermissionManager>(sim.permissions), service, suite, sim.mainLoop);

    CutPasteSharedState() {
        sim.permissions->setGranted(Permission::accessibility, true);
        sim.permissions->setGranted(Permission::inputMonitoring, true);
    }
    // Enabling takes two steps: the request, then the user's confirmation.
    void activate() {
        viewModel->requestEnable();
        viewModel->confirmActivation();
    }
    // The extension must see the tweak off and no pending cut.
    void expectStopped() const {
        // The two keys end differently: the active flag must be present and false, while the
        // pending count must be gone altogether.
        EXPECT_EQ(suite->boolean("finder.cutPaste.active"), false);
        EXPECT_FALSE(suite->contains("finder.cutPaste.pendingChangeCount"));
    }
};

}  // namespace

TEST_F(CutPasteSharedState, ConstructionWritesNothingAndActivationPublishesTheTweakAsActive) {
    EXPECT_EQ(suite->writeCount(), 0u);
    std::optional<bool> sharedWhenActivePublished;
    auto seen = viewModel->state.changed.connect([&](const FeatureState& state) {
        // Reads the suite inside the notification, which captures what an observer would find at
        // the moment the state turns active.
        if (state == FeatureState::active)
            sharedWhenActivePublished = suite->boolean("finder.cutPaste.active");
    });
    activate();
    EXPECT_EQ(suite->boolean("finder.cutPaste.active"), true);
    EXPECT_EQ(sharedWhenActivePublished, std::nullopt) << "written after active is published";
}

TEST_F(CutPasteSharedState, EveryWayOfStoppingOrFailingClearsTheSharedState) {
    const std::vector<std::pair<std::string, std::function<void()>>> stops = {
        {"deactivate", [&] { viewModel->deactivate(); }},
        {"cleanup", [&] { viewModel->cleanup(); }},
        {"failed activation",
         [&] {
             // The loop has already activated the tweak, so it is switched off before the refused
             // attempt.
             viewModel->cleanup();
             service->activationError = "refused";
             // cleanup() has just removed the loop's 42. Without a new value, the check could not
             // tell whether the failed activation clears the key.
             suite->set("finder.cutPaste.pendingChangeCount", 7);
             activate();
             service->activationError.reset();
         }},
        {"exhausted recovery",
         [&] {
             // Recovery attempts now fail, and advancing the loop by seven seconds lets them run
             // out. The default is put back for later cases.
             service->recoverDefault = false;
             service->emergency();
             sim.mainLoop->advance(7s);
             service->recoverDefault = true;
         }},
    };
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        activate();
        suite->set("finder.cutPaste.pendingChangeCount", 42);
        stop();
        EXPECT_FALSE(viewModel->isOn());
        expectStopped();
        // Two of the cases end in a failure, which is dismissed so the next activate() starts
        // afresh.
        viewModel->dismissFailure();
    }
}

TEST_F(CutPasteSharedState, WithoutTheSuiteNothingIsShared) {
    auto alone = FinderCutPasteViewModel::make(std::make_shared<PermissionManager>(sim.permissions), service,
                                               nullptr, sim.mainLoop);
    alone->requestEnable();
    alone->confirmActivation();
    EXPECT_TRUE(alone->isOn());
    alone->cleanup();
    // The fixture's own view model holds the suite but is never activated here, so the count stays
    // at zero.
    EXPECT_EQ(suite->writeCount(), 0u);
}

TEST_F(CutPasteSharedState, TheFeatureNamesTheTweakAndItsCleanupStopsTheViewModel) {
    FinderCutPasteFeature feature(viewModel);
    EXPECT_EQ(feature.id(), "finder-cut-paste");
    EXPECT_EQ(feature.title(), "File Manager Cut & Paste");
    EXPECT_EQ(feature.category(), FeatureCategory::essentials);
    EXPECT_EQ(
        feature.requiredPermissions(),
        (std::set<FeaturePermission>{FeaturePermission::accessibility, FeaturePermission::inputMonitoring}));
    activate();
    feature.cleanup();
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    expectStopped();
}
