/*
 * Drives the app delegate through its launch, reopen, trigger and quit callbacks in a simulated
 * host and checks what each one leaves behind. Tests set arguments, environment or simulator
 * switches first, then call launch(), which makes the delegate and walks it through both launch
 * callbacks. Effects are read from the simulator's records and from a handler that logs its calls.
 * Work that the delegate defers runs when a test moves sim.mainLoop, so checks before and after
 * that step tell queued work from finished work.
 */
#include "app/VelmoAppDelegate.h"

#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace velmo;
using platform::ActivationPolicy;

namespace {

// Both handlers append to one list, so a single comparison checks which ran, how often and in what
// order.
struct RecordingHandlers : FinderRequestHandling {
    std::vector<std::string> calls;
    void handlePendingHiddenFilesToggle() override { calls.push_back("hidden"); }
    void handlePendingFinderAction() override { calls.push_back("finder"); }
};

struct DelegateTest : ::testing::Test {
    testkit::TempDir home;
    // Members are built in declaration order, so the folder must stand above the simulator that
    // takes its path.
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<RecordingHandlers> handlers = std::make_shared<RecordingHandlers>();

    // The order matters: arguments are in place before make(), after which suppressesMainWindow
    // can already be read, and the handler is set before the launch callbacks, which may serve
    // waiting requests. The simulated application is handed the delegate too, so dropping the
    // returned pointer alone is not enough to end it.
    std::shared_ptr<VelmoAppDelegate> launch(std::vector<std::string> args = {"velmo"}) {
        sim.appInfo->setArguments(std::move(args));
        auto delegate = VelmoAppDelegate::make(sim.host());
        delegate->setFinderRequestHandler(handlers);
        sim.application->setDelegate(delegate);
        sim.application->addWindow({"main", false, true, false});
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    // Turns on a tweak with its own tap and starts Cleaning Mode, which blocks input and shows its
    // window: what quitting must end.
    void startTapsAndCleaningMode(AppRuntime& runtime) {
        sim.permissions->setGranted(platform::Permission::accessibility, true);
        sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
        // A failed ASSERT returns from this helper only, which is why it must return void; the
        // calling test carries on.
        ASSERT_TRUE(runtime.finderBackspaceFeature()->viewModel()->restoreAtLaunch());
        const auto cleaning = runtime.cleaningModeFeature()->viewModel();
        cleaning->requestEnable();
        cleaning->confirmActivation();
        ASSERT_TRUE(cleaning->isOn());
        // Checked here so that the empty lists expected after quitting prove a removal and not
        // that nothing was ever started.
        ASSERT_GE(sim.eventTaps->taps().size(), 2u);
        ASSERT_FALSE(sim.overlayWindows->openWindows().empty());
    }
    // Reads the runtime after termination, so the caller must still hold the delegate.
    void expectTapsAndCleaningModeEnded(AppRuntime& runtime) {
        EXPECT_TRUE(sim.eventTaps->taps().empty());
        EXPECT_EQ(sim.eventTaps->sourcesOnMainRunLoop(), 0u);
        EXPECT_FALSE(runtime.cleaningModeFeature()->viewModel()->isOn());
        EXPECT_TRUE(sim.overlayWindows->openWindows().empty());
    }
};

}  // namespace

TEST_F(DelegateTest, OnlyTheWholeFinderArgumentSuppressesTheMainWindow) {
    struct Case {
        std::vector<std::string> args;
        bool suppresses;
    };
    // The argument counts at any position after the program name, as the third case shows, but a
    // suffix, a prefix or different letter case makes it another argument.
    const Case cases[] = {
        {{"velmo"}, false},
        {{"velmo", "--velmo-finder-action"}, true},
        {{"velmo", "-psn_0_1", "--velmo-finder-action"}, true},
        {{"velmo", "--velmo-finder-action=1"}, false},
        {{"velmo", "x--velmo-finder-action"}, false},
        {{"velmo", "--VELMO-FINDER-ACTION"}, false},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh delegate made after its arguments are set.
        sim.appInfo->setArguments(c.args);
        EXPECT_EQ(VelmoAppDelegate::make(sim.host())->suppressesMainWindow, c.suppresses) << c.args.back();
    }
}

TEST_F(DelegateTest, AFinderLaunchStaysAccessoryAndOrdersTheWindowOutOnEveryAppearance) {
    auto delegate = launch({"velmo", "--velmo-finder-action"});
    EXPECT_EQ(sim.application->policyChanges(), (std::vector<ActivationPolicy>{ActivationPolicy::accessory}));
    // This window has the opposite flags to "main" and must never turn up in the ordered-out list.
    sim.application->addWindow({"panel", true, false, true});
    sim.application->setVisible("main", true);
    delegate->rootViewDidAppear();
    EXPECT_EQ(sim.application->orderedOut(), (std::vector<std::string>{"main"}));
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::accessory);
    sim.application->setVisible("main", true);
    delegate->rootViewDidAppear();
    // The list accumulates: one entry from the first appearance and one from the second.
    EXPECT_EQ(sim.application->orderedOut().size(), 2u);
    // Requests queued before the launch were served at once.
    EXPECT_EQ(handlers->calls, (std::vector<std::string>{"hidden", "finder"}));
}

TEST_F(DelegateTest, AnOrdinaryLaunchLeavesPolicyAndWindowAlone) {
    auto delegate = launch();
    delegate->rootViewDidAppear();
    EXPECT_TRUE(sim.application->policyChanges().empty());
    EXPECT_TRUE(sim.application->orderedOut().empty());
    EXPECT_TRUE(delegate->runtime()->hasStarted());
}

TEST_F(DelegateTest, ReopenShowsTheWindowAndEndsTheHidingOfAFinderLaunch) {
    auto delegate = launch({"velmo", "--velmo-finder-action"});
    int opened = 0;
    // Stands in for opening the window. Making "main" visible here is what turns the second reopen
    // below into the case with a visible window, so the count stays at 1.
    delegate->runtime()->connectMainWindow([&] {
        ++opened;
        sim.application->setVisible("main", true);
    });
    EXPECT_TRUE(sim.application->reopen());
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(delegate->suppressesMainWindow);
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::regular);
    delegate->rootViewDidAppear();
    EXPECT_TRUE(sim.application->orderedOut().empty());

    // With a visible window a reopen changes nothing but still answers true.
    EXPECT_TRUE(sim.application->reopen());
    EXPECT_EQ(opened, 1);
}

TEST_F(DelegateTest, UnderATestHostTheRuntimeDoesNotStartButTheTriggersAreInstalled) {
    // Must precede launch(), which decides whether the runtime starts.
    sim.appInfo->setEnvironment("XCTestSessionIdentifier", "abc");
    auto delegate = launch();
    EXPECT_FALSE(delegate->runtime()->hasStarted());
    EXPECT_EQ(delegate->runtime()->uiController(), nullptr);
    EXPECT_TRUE(delegate->hasTriggers());
    // One observer for each of the two notifications, toggling hidden files and performing a
    // Finder action.
    EXPECT_EQ(sim.distributedNotifications->observerCount(), 2u);
    // Reopen without a status-bar controller is a no-op that still answers true.
    EXPECT_TRUE(sim.application->reopen());
}

TEST_F(DelegateTest, TriggersRunTheirHandlersInTasksAndAWriteToTheSuiteRunsBothInOrder) {
    auto delegate = launch();
    // The launch itself can call the handlers, so its entries are dropped before counting.
    handlers->calls.clear();

    sim.distributedNotifications->post("com.quintel.Velmo.toggleHiddenFiles");
    sim.distributedNotifications->post("com.quintel.Velmo.performFinderAction");
    EXPECT_TRUE(handlers->calls.empty());  // nothing runs inside the notification itself
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(handlers->calls, (std::vector<std::string>{"hidden", "finder"}));

    // A quiet suite wakes nobody: no timer, nothing run.
    handlers->calls.clear();
    EXPECT_FALSE(delegate->pollsSharedSuite());
    EXPECT_EQ(sim.fileWatcher->watchCount(), 1u);
    sim.mainLoop->advance(10s);
    EXPECT_TRUE(handlers->calls.empty());

    // Another process writes the suite.
    sim.defaults->domain(std::string(platform::kAppGroupSuiteName))->set("finder.request", true);
    // The write only queues the work; the handlers run once the loop does.
    EXPECT_TRUE(handlers->calls.empty());
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(handlers->calls, (std::vector<std::string>{"hidden", "finder"}));
    // Writes elsewhere are no news.
    sim.defaults->standard()->set("other", true);
    sim.mainLoop->runUntilIdle();
    // Still the two calls from the suite write, as the list was not cleared in between.
    EXPECT_EQ(handlers->calls.size(), 2u);
}

TEST_F(DelegateTest, WhereTheSuitesFileCannotBeWatchedItIsLookedAtTwiceASecond) {
    // Set before launch(), so that the delegate finds no watch to rely on and falls back to
    // polling.
    sim.fileWatcher->unavailable = true;
    auto delegate = launch();
    EXPECT_TRUE(delegate->pollsSharedSuite());
    handlers->calls.clear();
    // Pins the period from both sides: nothing at 499 ms, the first pair of calls at 500 ms.
    sim.mainLoop->advance(499ms);
    EXPECT_TRUE(handlers->calls.empty());
    sim.mainLoop->advance(1ms);
    EXPECT_EQ(handlers->calls, (std::vector<std::string>{"hidden", "finder"}));
    sim.mainLoop->advance(1000ms);
    // The further second brings polls at 1000 and 1500 ms, each running both handlers: 2 + 2 * 2 =
    // 6.
    EXPECT_EQ(handlers->calls.size(), 6u);
}

TEST_F(DelegateTest, TerminationRemovesTriggersStopsThePollAndCleansUpOnce) {
    auto delegate = launch();
    startTapsAndCleaningMode(*delegate->runtime());
    handlers->calls.clear();
    sim.application->terminate();
    EXPECT_TRUE(sim.application->isTerminated());
    expectTapsAndCleaningModeEnded(*delegate->runtime());
    EXPECT_FALSE(delegate->hasTriggers());
    EXPECT_EQ(sim.distributedNotifications->observerCount(), 0u);
    EXPECT_EQ(sim.fileWatcher->watchCount(), 0u);
    sim.defaults->domain(std::string(platform::kAppGroupSuiteName))->set("finder.request", true);
    // Ten poll periods of 500 ms, so either a surviving watch or a surviving poll would show up as
    // a call.
    sim.mainLoop->advance(5s);
    EXPECT_TRUE(handlers->calls.empty());
}

TEST_F(DelegateTest, TerminationBeforeLaunchFinishedStillCleansUp) {
    auto delegate = VelmoAppDelegate::make(sim.host());
    // The runtime exists as soon as make() returns, so features can be running before any launch
    // callback.
    startTapsAndCleaningMode(*delegate->runtime());
    EXPECT_NO_THROW(delegate->applicationWillTerminate());
    EXPECT_FALSE(delegate->hasTriggers());
    expectTapsAndCleaningModeEnded(*delegate->runtime());
}

TEST_F(DelegateTest, TasksOfAGoneDelegateDoNothing) {
    auto delegate = launch();
    handlers->calls.clear();
    sim.distributedNotifications->post("com.quintel.Velmo.performFinderAction");
    // The notification has queued a task that has not run yet. Both the local pointer and the
    // application's are released before the loop moves, so the task meets a delegate that is gone.
    // The fixture keeps its own handler pointer, so the list stays readable.
    delegate.reset();
    sim.application->setDelegate({});
    sim.mainLoop->advance(2s);
    EXPECT_TRUE(handlers->calls.empty());
}

TEST_F(DelegateTest, ClosingTheLastWindowQuitsOnlyWhenNotRunningInTheBackground) {
    auto delegate = launch();
    // A fresh home starts with running in the background turned on.
    EXPECT_TRUE(delegate->runtime()->settings()->runInBackground());
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    delegate->runtime()->settings()->setRunInBackground(false);
    EXPECT_TRUE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    // A stored setting is what a new launch goes by.
    EXPECT_TRUE(VelmoAppDelegate::make(sim.host())->applicationShouldTerminateAfterLastWindowClosed());
}

// Taking the services' bus name waits for the bus: a launch offers the entries once its window's first
// frame is drawn.
TEST_F(DelegateTest, TheServicesAreOfferedOnceTheWindowsFirstFrameIsDrawn) {
    sim.application->holdsFirstFrame = true;
    const auto shown = launch();
    EXPECT_TRUE(sim.servicesMenu->entries().empty());
    // The frame is held back until this call, which separates what launching does from what
    // drawing does.
    sim.application->drawFirstFrame();
    EXPECT_FALSE(sim.servicesMenu->entries().empty());
}

// A launch started to serve a request shows no window: it offers them at once.
TEST_F(DelegateTest, ALaunchWithoutAWindowOffersTheServicesAtOnce) {
    sim.application->holdsFirstFrame = true;
    const auto hidden = launch({"velmo", "--velmo-finder-action"});
    ASSERT_TRUE(hidden->suppressesMainWindow);
    // The held frame is never drawn in this test, so the entries cannot have waited for it.
    EXPECT_FALSE(sim.servicesMenu->entries().empty());
}
