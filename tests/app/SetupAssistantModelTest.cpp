// The setup assistant's model: the first-run rule, the permission hook, and the checks after a visit to
// the system's settings on the virtual clock.
#include <gtest/gtest.h>

#include "app/AppRuntime.h"
#include "app/SetupAssistantModel.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"

using namespace std::chrono_literals;
using namespace velmo;
using platform::Permission;

namespace {

// Drives the setup assistant's model with simulated permissions, a simulated Finder extension and
// a clock that moves only when a test advances it. The tests change the simulated system first and
// then trigger a check, since the model's view is expected to follow on that check. The model's
// look at the extension is replaced by one that also records when it happened, which turns the
// refresh schedule into a list of times. The defaults domain carries the completed flag from one
// model or runtime to the next.
struct SetupModel : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<platform::sim::SimDefaults> standard = sim.defaults->domain("com.quintel.Velmo");
    // Milliseconds since start, one entry for each look at the extension. A test that measures a
    // schedule clears the list and, once time has passed, moves start as well.
    std::vector<std::chrono::milliseconds> extensionChecks;
    platform::MainLoop::ContinuousTime start = sim.mainLoop->continuousNow();

    std::shared_ptr<SetupAssistantModel> make(bool isAutomatedTest = false) {
        auto deps = SetupAssistantModel::dependencies(standard, nullptr, sim.permissions, sim.finderExtension,
                                                      sim.mainLoop, isAutomatedTest);
        // Replaced before the dependencies are moved into the model. The function holds a pointer
        // to the fixture, so a model must not run checks after the fixture is gone.
        deps.finderExtensionStatus = [this] {
            extensionChecks.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(sim.mainLoop->continuousNow() - start));
            return sim.finderExtension->enabled;
        };
        return SetupAssistantModel::make(std::move(deps));
    }
};

}  // namespace

TEST_F(SetupModel, PresentsItselfOnAFreshInstallationUntilItIsFinishedOrDismissed) {
    // An empty optional means that the key is absent: before the model is made for storedKey and
    // completed, after it for completedAfter.
    struct Case {
        const char* name;
        std::optional<std::string> storedKey;
        std::optional<bool> completed;
        bool testHost;
        bool presented;
        std::optional<bool> completedAfter;
    };
    // The completed key has three states. Absent with one of the older keys present means an
    // existing installation: it becomes true and nothing is shown. Absent without them means a
    // fresh one: it becomes false and the assistant opens. A stored false opens it again even
    // though app.runInBackground exists. A test host is never shown the assistant, and on a fresh
    // store it writes nothing.
    const Case cases[] = {
        {"fresh", std::nullopt, std::nullopt, false, true, false},
        {"test host", std::nullopt, std::nullopt, true, false, std::nullopt},
        {"completed", std::nullopt, true, false, false, true},
        {"existing background key", "app.runInBackground", std::nullopt, false, false, true},
        {"existing minutes key", "cleaningMode.autoExitMinutes", std::nullopt, false, false, true},
        {"existing updates key", "updates.automatic", std::nullopt, false, false, true},
        {"existing shortcuts key, test host", "shortcuts.assignments", std::nullopt, true, false, true},
        {"unrelated key", "app.launchAtLogin", std::nullopt, false, true, false},
        // An earlier launch showed it and ended before it was closed: its keys are no older installation.
        {"shown before, not closed", "app.runInBackground", false, false, true, false},
        {"shown before, not closed, test host", "app.runInBackground", false, true, false, false},
        {"closed", "app.runInBackground", true, false, false, true},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty domain, so keys from the case before cannot decide it.
        standard->removeDomain();
        // The value is false for every key, even for the shortcuts, because it is the key's
        // presence that counts.
        if (c.storedKey) standard->set(*c.storedKey, platform::PropertyValue(false));
        if (c.completed) standard->set("setupAssistant.completed", platform::PropertyValue(*c.completed));
        // Everything must be stored before this line, as the first-run rule is applied while the
        // model is made.
        const auto model = make(c.testHost);
        EXPECT_EQ(model->isPresented(), c.presented) << c.name;
        EXPECT_EQ(standard->boolean("setupAssistant.completed"), c.completedAfter) << c.name;
    }
}

TEST_F(SetupModel, ALaunchThatEndsWithTheAssistantUpShowsItAgainUntilItIsClosed) {
    auto first = AppRuntime::make(sim.host());
    EXPECT_TRUE(first->setupAssistant()->isPresented());
    EXPECT_TRUE(standard->contains("app.runInBackground"));  // the store wrote its keys afterwards
    // Ended without "Selesai" or "Nanti".
    first.reset();

    // The next launch finds the last launch's keys, and the assistant that was never closed.
    auto second = AppRuntime::make(sim.host());
    EXPECT_TRUE(second->setupAssistant()->isPresented());
    second->setupAssistant()->dismiss();
    // Each runtime is released before the next is made, so what the next one finds comes from the
    // stored defaults.
    second.reset();

    // The dismissal stored true, and that alone separates this launch from the second one.
    auto third = AppRuntime::make(sim.host());
    EXPECT_FALSE(third->setupAssistant()->isPresented());
    EXPECT_EQ(standard->boolean("setupAssistant.completed"), true);
}

TEST_F(SetupModel, TheHookFiresOnlyWhenBothInputPermissionsBecomeGranted) {
    int ready = 0;
    auto model = make();
    model->onInputPermissionsReady = [&] { ++ready; };
    sim.permissions->setGranted(Permission::accessibility, true);
    model->refresh();
    // One permission out of two is not enough.
    EXPECT_EQ(ready, 0);
    sim.permissions->setGranted(Permission::inputMonitoring, true);
    model->refresh();
    // Nothing changed since the previous check, so the count stays at 1.
    model->refresh();
    EXPECT_EQ(ready, 1);
    sim.permissions->setGranted(Permission::inputMonitoring, false);
    // The model has to see the loss. Without this check it would still remember both as granted,
    // and the next grant would be no transition.
    model->refresh();
    sim.permissions->setGranted(Permission::inputMonitoring, true);
    model->refresh();
    EXPECT_EQ(ready, 2);

    // Granted already when the model was made: later checks are no transition.
    auto granted = make();
    int grantedReady = 0;
    granted->onInputPermissionsReady = [&] { ++grantedReady; };
    granted->refresh();
    EXPECT_EQ(grantedReady, 0);
}

TEST_F(SetupModel, TheChecksAfterTheSystemSettingsFollowTheScheduleUntilAllIsReady) {
    auto model = make();
    // Drops any look taken while the model was made, so the list holds only the schedule's own.
    extensionChecks.clear();
    model->refreshAfterSystemSettings();
    sim.mainLoop->advance(10s);
    // The first check runs at once, and the waits between the rest are 400, 800, 1500 and 2500 ms.
    // Advancing by 10 s goes well past the last one at 5200 ms.
    EXPECT_EQ(extensionChecks, (std::vector<std::chrono::milliseconds>{0ms, 400ms, 1200ms, 2700ms, 5200ms}));
    EXPECT_FALSE(model->isRefreshing());

    // Everything granted before the third check: the schedule ends with it.
    extensionChecks.clear();
    // The clock already stands 10 s further on, so without a new start every recorded time would
    // be 10000 ms too high.
    start = sim.mainLoop->continuousNow();
    model->refreshAfterSystemSettings();
    // Lands between the checks at 400 and 1200 ms. The grants made here are seen at 1200 ms, and
    // the checks at 2700 and 5200 ms no longer run.
    sim.mainLoop->advance(500ms);
    sim.permissions->setGranted(Permission::accessibility, true);
    sim.permissions->setGranted(Permission::inputMonitoring, true);
    sim.finderExtension->enabled = true;
    sim.mainLoop->advance(10s);
    EXPECT_EQ(extensionChecks, (std::vector<std::chrono::milliseconds>{0ms, 400ms, 1200ms}));
    EXPECT_TRUE(model->allReady());

    // A new schedule replaces the running one; dismissing ends it.
    sim.finderExtension->enabled = false;
    extensionChecks.clear();
    start = sim.mainLoop->continuousNow();
    model->refreshAfterSystemSettings();
    sim.mainLoop->advance(500ms);
    // Restarts at 500 ms with an immediate check. The old schedule's check at 1200 ms is gone, and
    // the new one's next would be due at 900 ms, but the dismissal at 600 ms comes first. That
    // leaves 0, 400 and 500.
    model->refreshAfterSystemSettings();
    sim.mainLoop->advance(100ms);
    model->dismiss();
    sim.mainLoop->advance(10s);
    EXPECT_EQ(extensionChecks, (std::vector<std::chrono::milliseconds>{0ms, 400ms, 500ms}));
}

TEST_F(SetupModel, DismissAndPresent) {
    auto model = make();
    ASSERT_TRUE(model->isPresented());
    model->dismiss();
    EXPECT_FALSE(model->isPresented());
    EXPECT_EQ(standard->boolean("setupAssistant.completed"), true);

    // Switched on after the model was made, so it can be seen as enabled below only if presenting
    // runs a new check.
    sim.finderExtension->enabled = true;
    model->present();
    EXPECT_TRUE(model->isPresented());
    EXPECT_TRUE(model->finderExtensionEnabled());
}

TEST_F(SetupModel, EachRowButtonAsksChecksAndWatches) {
    auto model = make();
    // Scripts the answer before the request. The grant shows without advancing the clock, so the
    // request is followed by an immediate check.
    sim.permissions->scriptRequest(Permission::accessibility, platform::sim::SimPermissions::Answer::grantNow());
    model->requestAccessibility();
    EXPECT_TRUE(model->accessibilityGranted());
    // Watching goes on because the other requirements are still open.
    EXPECT_TRUE(model->isRefreshing());

    // No answer is scripted for this one: the prompt is recorded, but the permission stays
    // ungranted.
    model->requestInputMonitoring();
    EXPECT_EQ(sim.permissions->prompts(), (std::vector<Permission>{Permission::accessibility, Permission::inputMonitoring}));
    EXPECT_FALSE(model->inputMonitoringGranted());

    model->openFinderExtension();
    // Looks for the call anywhere in the record, so other calls to the extension do not disturb
    // the check.
    EXPECT_NE(std::find(sim.finderExtension->calls().begin(), sim.finderExtension->calls().end(),
                        "showExtensionManagementInterface"),
              sim.finderExtension->calls().end());
    EXPECT_TRUE(model->isRefreshing());
}
