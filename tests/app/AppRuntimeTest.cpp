/*
 * Exercises the assembled application runtime on a simulated host and checks what creating,
 * starting and cleaning it up leave in defaults, files, event taps, overlay windows and menus.
 * Every test gets its own temporary home, a SimHost rooted there and a runtime made from that
 * host; it acts through the runtime and reads the effects back from sim. The runtime is created
 * but not started in SetUp, so tests about start call it themselves. Where the wiring must meet a
 * changed host or other settings, the test prepares those first and then makes another runtime.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "platform/sim/SimHost.h"
#include "support/UniqueFd.h"
#include "testkit/TempDir.h"
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"
#include "updater/WorkFolderMark.h"

using namespace velmo;

namespace {

// The order of the members matters: sim is built from home's path, so home has to come first.
// Destruction runs the other way, so the fixture lets go of the runtime before the host and the
// folder disappear.
struct RuntimeTest : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<AppRuntime> runtime;
    int opened = 0;

    void SetUp() override {
        // Set before the runtime is made, and the version that the marker tests below compare
        // against.
        sim.appInfo->setInfo("CFBundleShortVersionString", "1.4.0");
        runtime = AppRuntime::make(sim.host());
    }
    // Takes the path from the coordinator, so the marker lies where the runtime will look. It has
    // to be written before start, which is when markers are handled.
    void writeMarker(const std::string& contents) {
        testkit::writeFile(runtime->updateRelaunchCoordinator()->markerURL(), contents);
    }
    // Gives the first feature with this id, or null. Callers compare the result with a getter of
    // the runtime, which checks that both are the same object and not merely two with equal ids.
    static std::shared_ptr<Feature> registered(const AppRuntime& runtime, const std::string& id) {
        for (const auto& feature : runtime.featureRegistry()->features())
            if (feature->id() == id) return feature;
        return nullptr;
    }
    bool markerExists() const {
        return std::filesystem::exists(runtime->updateRelaunchCoordinator()->markerURL());
    }
};

}  // namespace

// Pins the whole path: if it changed, a marker written under the old one would no longer be found.
TEST_F(RuntimeTest, MarkerLivesInTheSupportFolderUnderTheBundleIdentifier) {
    EXPECT_EQ(runtime->updateRelaunchCoordinator()->markerURL(),
              home / ".local/share/com.quintel.Velmo/PendingUpdate.json");
}

TEST_F(RuntimeTest, TwoStartsCreateTheControllerOnceStartItTwiceAndDoTheOneTimeWorkOnce) {
    runtime->start();
    // Taken between the two starts, so the comparison below can tell a kept controller from a
    // replaced one.
    auto controller = runtime->uiController();
    runtime->start();
    EXPECT_EQ(runtime->uiController(), controller);
    EXPECT_EQ(controller->startCount(), 2);
    // Compares the complete list of messages, so a second run of the one-time work would show up
    // as a second entry.
    EXPECT_EQ(sim.log->messages("AppRuntime"),
              (std::vector<std::string>{"Application-owned background runtime started"}));
}

TEST_F(RuntimeTest, FirstStartRemovesStaleUpdatePackagesOnly) {
    const auto updates = home / ".cache/com.quintel.Velmo/Updates";
    // Both files lie in the same folder, so the sweep has to choose by file and cannot simply
    // empty the folder.
    testkit::writeFile(updates / "Velmo-v1.3.0-direct.pkg", "old");
    testkit::writeFile(updates / "notes.txt", "kept");
    runtime->start();
    EXPECT_FALSE(std::filesystem::exists(updates / "Velmo-v1.3.0-direct.pkg"));
    EXPECT_TRUE(std::filesystem::exists(updates / "notes.txt"));
}

TEST_F(RuntimeTest, FirstStartRemovesTheUpdatersLeftoverWorkFolders) {
    // Keeps the temporary folder inside the test's home, so the sweep works on files this test
    // made and not on the machine's own temporary folder.
    const auto temporary = home / "tmp";
    *sim.locations = platform::Locations::fromMap({{"HOME", home.path().string()}, {"TMPDIR", temporary.string()}});
    // Made again because the fixture's runtime was wired before the locations changed.
    runtime = AppRuntime::make(sim.host());
    // Writing the file also brings the folder into being, which the open below needs. The inner
    // scope then closes the descriptor before start runs.
    testkit::writeFile(temporary / "Velmo-Q7x2Lp" / "download", "partial");
    {
        // Marked as the updater marks its work folders.
        const support::UniqueFd folder(
            ::open((temporary / "Velmo-Q7x2Lp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The call gives a false value on success. Without the mark the folder would have to
        // survive, so the test stops here if marking fails.
        ASSERT_FALSE(work_folder_mark::write(folder.get()));
    }
    // Has the same prefix and, like the marked folder, six characters after the dash, so its name
    // has the same shape. What sets it apart is the missing mark; a sweep that went by name would
    // delete it.
    testkit::writeFile(temporary / "Velmo-backup" / "file", "the user's own");
    testkit::writeFile(temporary / "other" / "file", "kept");
    runtime->start();
    EXPECT_FALSE(std::filesystem::exists(temporary / "Velmo-Q7x2Lp"));
    EXPECT_TRUE(std::filesystem::exists(temporary / "Velmo-backup" / "file"));
    EXPECT_TRUE(std::filesystem::exists(temporary / "other" / "file"));
}

TEST_F(RuntimeTest, MarkerOfTheRunningVersionIsRemovedAndShowsTheMainWindow) {
    // In the raw string \n is a JSON escape, so the parsed version is a space, v1.4.0, a space and
    // a newline. It equals 1.4.0 only once the white space and the leading v are dropped.
    writeMarker(R"({"version":" v1.4.0 \n"})");
    runtime->connectMainWindow([&] { ++opened; });
    runtime->start();
    EXPECT_FALSE(markerExists());
    // Connecting the opener opens nothing by itself, as a later test shows, so this one call comes
    // from the marker handled in start.
    EXPECT_EQ(opened, 1);
}

TEST_F(RuntimeTest, MarkersOfOtherVersionsOrUnreadableOnesStay) {
    // In turn: another version, a version that is a number instead of a string, an empty file, and
    // text that is not JSON.
    for (const std::string contents : {R"({"version":"1.3.9"})", R"({"version":140})", "", "not json"}) {
        writeMarker(contents);
        // A new runtime for each case, because the one-time work of start runs once per runtime;
        // with a shared one the later markers would never be looked at.
        auto fresh = AppRuntime::make(sim.host());
        fresh->start();
        // Asks the fixture's runtime for the path although fresh did the work; both come from the
        // same host and so share it.
        EXPECT_TRUE(markerExists()) << contents;
        // No opener is connected to fresh, so a wrongly made request would still be pending here.
        EXPECT_FALSE(fresh->uiController()->pendingMainWindowRequest) << contents;
    }
}

TEST_F(RuntimeTest, ConnectingTheWindowBeforeStartCreatesAndStartsTheController) {
    runtime->connectMainWindow([&] { ++opened; });
    auto controller = runtime->uiController();
    ASSERT_NE(controller, nullptr);
    // Already 1 before start is called: connecting the window is enough to create and start the
    // controller.
    EXPECT_EQ(controller->startCount(), 1);
    runtime->start();
    EXPECT_EQ(runtime->uiController(), controller);
    // An opener that is connected without a request or a matching marker is kept but not called.
    EXPECT_EQ(opened, 0);
}

TEST_F(RuntimeTest, AWindowRequestedBeforeItsOpenerExistsOpensWhenTheOpenerArrives) {
    runtime->start();
    runtime->uiController()->showMainWindow();
    // With no opener to call, the request is remembered, while the application is activated
    // straight away.
    EXPECT_TRUE(runtime->uiController()->pendingMainWindowRequest);
    EXPECT_EQ(sim.application->activations(), 1);
    runtime->connectMainWindow([&] { ++opened; });
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(runtime->uiController()->pendingMainWindowRequest);
    // Adds 10 instead of 1, so an unwanted call would show as 11 and point to the second opener.
    runtime->connectMainWindow([&] { opened += 10; });  // replaces the previous opener, no new request
    EXPECT_EQ(opened, 1);
}

TEST_F(RuntimeTest, TheSettingsStoreIsBuiltOverTheStandardDefaultsUnlessOneIsGiven) {
    auto standard = sim.defaults->domain("com.quintel.Velmo");
    EXPECT_EQ(runtime->settings()->defaults(), standard);
    EXPECT_TRUE(standard->contains("app.runInBackground"));  // written at creation

    auto own = std::make_shared<AppSettings>(sim.defaults->suite("elsewhere"));
    auto given = AppRuntime::make(sim.host(), own);
    EXPECT_EQ(given->settings(), own);
    // Compared with the other runtime's count and not with a number, since the point is that given
    // settings do not change what is registered.
    EXPECT_EQ(given->featureRegistry()->features().size(), runtime->featureRegistry()->features().size());
    ASSERT_NE(given->permissionManager(), nullptr);
    ASSERT_NE(given->shortcutManager(), nullptr);
}

TEST_F(RuntimeTest, ThePermissionManagerAndShortcutManagerWorkOnTheHostsFacilities) {
    sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
    EXPECT_TRUE(runtime->permissionManager()->isGranted(FeaturePermission::inputMonitoring));
    // Granting one permission must not make the other look granted.
    EXPECT_FALSE(runtime->permissionManager()->isGranted(FeaturePermission::accessibility));

    runtime->shortcutManager()->registerShortcut(KeyboardShortcut(40, 9), ShortcutAction::clearClipboard);
    // The total for the host, so it also shows that the fixture's runtime registered no hot key of
    // its own beforehand.
    EXPECT_EQ(sim.hotKeys->registrations().size(), 1u);
}

TEST_F(RuntimeTest, CleanupCleansEveryRegisteredFeatureInOrder) {
    // Writes its id to the log when cleaned up. It holds the log by reference, so the vector has
    // to be alive whenever cleanup runs.
    struct Recording : Feature {
        Recording(std::string id, std::vector<std::string>& log) : id_(std::move(id)), log_(log) {}
        std::string id() const override { return id_; }
        std::string title() const override { return id_; }
        FeatureCategory category() const override { return FeatureCategory::system; }
        std::set<FeaturePermission> requiredPermissions() const override { return {}; }
        void cleanup() override { log_.push_back(id_); }
        std::string id_;
        std::vector<std::string>& log_;
    };
    std::vector<std::string> cleaned;
    runtime->featureRegistry()->registerFeature(std::make_shared<Recording>("first", cleaned));
    runtime->featureRegistry()->registerFeature(std::make_shared<Recording>("second", cleaned));
    runtime->cleanup();
    // The built-in features are cleaned up too but do not write to this log, so the list holds
    // just these two, in the order they were registered.
    EXPECT_EQ(cleaned, (std::vector<std::string>{"first", "second"}));
}

TEST_F(RuntimeTest, FinderCutPasteIsRegisteredOverTheAppGroupSuiteWithTheSharedPermissionManager) {
    const auto& feature = runtime->finderCutPasteFeature();
    EXPECT_EQ(registered(*runtime, "finder-cut-paste"), feature);
    EXPECT_EQ(feature->id(), "finder-cut-paste");
    EXPECT_EQ(feature->title(), "File Manager Cut & Paste");
    EXPECT_EQ(feature->category(), FeatureCategory::essentials);
    EXPECT_EQ(
        feature->requiredPermissions(),
        (std::set<FeaturePermission>{FeaturePermission::accessibility, FeaturePermission::inputMonitoring}));
    EXPECT_EQ(feature->viewModel()->stateDefaults(), sim.defaults->domain("QR2741M509.com.quintel.Velmo"));

    // Granted through the host, the tweak runs on a tap of the simulated session; quitting stops it
    // and tells the extension.
    sim.permissions->setGranted(platform::Permission::accessibility, true);
    // Both required permissions are in place before the restore, which is expected to succeed
    // without asking.
    sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
    EXPECT_TRUE(feature->viewModel()->restoreAtLaunch());
    // No other tweak has been restored in this test, so the single tap belongs to this feature and
    // index 0 below is the right one.
    EXPECT_EQ(sim.eventTaps->taps().size(), 1u);
    EXPECT_EQ(sim.eventTaps->taps()[0].mask, FinderCutPasteService::eventMask);
    EXPECT_EQ(sim.defaults->domain("QR2741M509.com.quintel.Velmo")->boolean("finder.cutPaste.active"), true);
    runtime->cleanup();
    EXPECT_TRUE(sim.eventTaps->taps().empty());
    EXPECT_EQ(sim.defaults->domain("QR2741M509.com.quintel.Velmo")->boolean("finder.cutPaste.active"), false);
}

TEST_F(RuntimeTest, WithoutTheAppGroupSuiteFinderCutPasteKeepsItsStateInTheStandardDefaults) {
    sim.defaults->makeUnavailable("QR2741M509.com.quintel.Velmo");
    // Made after the suite became unavailable, so its wiring meets the missing suite. The
    // fixture's runtime was already made with the suite present.
    auto fresh = AppRuntime::make(sim.host());
    EXPECT_EQ(fresh->finderCutPasteFeature()->viewModel()->stateDefaults(),
              sim.defaults->domain("com.quintel.Velmo"));
    fresh->cleanup();
    EXPECT_EQ(sim.defaults->domain("com.quintel.Velmo")->boolean("finder.cutPaste.active"), false);
}

TEST_F(RuntimeTest, CleaningModeAndCatModeComeFirstAndBothReadTheirMinutesFromTheSettings) {
    const auto& features = runtime->featureRegistry()->features();
    // Asserted rather than expected, because the lines below index into the list.
    ASSERT_EQ(features.size(), 12u);
    EXPECT_EQ(features[0], runtime->cleaningModeFeature());
    EXPECT_EQ(features[1], runtime->catModeFeature());
    const std::set<FeaturePermission> both{FeaturePermission::accessibility,
                                           FeaturePermission::inputMonitoring};
    // The braces hold tuples of one common type, which the loop needs to deduce its list; a row
    // with a different element type would not compile.
    for (const auto& [feature, id, title, category] :
         {std::tuple{features[0], "cleaning-mode", "Cleaning Mode", FeatureCategory::essentials},
          std::tuple{features[1], "cat-mode", "Cat Mode", FeatureCategory::system}}) {
        EXPECT_EQ(feature->id(), id);
        EXPECT_EQ(feature->title(), title);
        EXPECT_EQ(feature->category(), category);
        EXPECT_EQ(feature->requiredPermissions(), both);
    }

    sim.permissions->setGranted(platform::Permission::accessibility, true);
    sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
    // Changed after the runtime was made, so a feature that had copied the minutes at creation
    // would fail here.
    runtime->settings()->setCleaningModeAutoExitMinutes(10);
    const auto cleaning = runtime->cleaningModeFeature()->viewModel();
    cleaning->requestEnable();
    cleaning->confirmActivation();
    ASSERT_TRUE(cleaning->isOn());
    // The deadline is reckoned on the simulated main loop's clock, so it can be compared exactly.
    EXPECT_EQ(*cleaning->automaticExitDate.get(), sim.mainLoop->now() + std::chrono::minutes(10));
    ASSERT_EQ(sim.overlayWindows->openWindows().size(), 1u);
    EXPECT_EQ(sim.overlayWindows->openWindows()[0].content.style, platform::OverlayStyle::full);
    EXPECT_TRUE(sim.overlayWindows->openWindows()[0].content.detail.find("dalam 10 menit") !=
                std::string::npos);
    // Ends the first mode before the second begins; otherwise its overlay would be counted in the
    // single open window expected below.
    cleaning->deactivate();

    // The same setting serves Cat Mode as well, despite the setter's name: the text below then
    // says 1 minute instead of 10.
    runtime->settings()->setCleaningModeAutoExitMinutes(1);
    const auto cat = runtime->catModeFeature()->viewModel();
    cat->requestEnable();
    cat->confirmActivation();
    ASSERT_EQ(sim.overlayWindows->openWindows().size(), 1u);
    EXPECT_EQ(sim.overlayWindows->openWindows()[0].content,
              (platform::OverlayContent{platform::OverlayStyle::compact, "Cat Mode aktif",
                                        "Tekan Super 6x buat keluar", "Auto-exit dalam 1 menit."}));

    // Quitting ends a running mode: nothing blocked, no window left, the pointer shown.
    runtime->cleanup();
    EXPECT_EQ(cat->state.get(), FeatureState::inactive);
    EXPECT_TRUE(sim.overlayWindows->openWindows().empty());
    EXPECT_TRUE(sim.eventTaps->taps().empty());
}

TEST_F(RuntimeTest, TheInputTweaksAreRegisteredInTheirOrderAndEachRunsOnItsOwnTapButTheScrollPair) {
    // In registration order, whatever else is registered around them.
    std::vector<std::string> ids;
    for (const auto& feature : runtime->featureRegistry()->features()) ids.push_back(feature->id());
    const std::vector<std::string> tweaks = {"finder-backspace",        "finder-cut-paste",
                                             "finder-open-with-return", "fine-media-controls",
                                             "smooth-scrolling",        "reverse-scroll"};
    // Drops everything but the six tweaks and keeps their relative order. Other features may be
    // registered in between, while a missing, doubled or swapped tweak still fails the comparison.
    std::erase_if(ids, [&](const std::string& id) {
        return std::find(tweaks.begin(), tweaks.end(), id) == tweaks.end();
    });
    EXPECT_EQ(ids, tweaks);
    EXPECT_EQ(registered(*runtime, "finder-backspace"), runtime->finderBackspaceFeature());
    EXPECT_EQ(registered(*runtime, "finder-open-with-return"), runtime->finderOpenWithReturnFeature());
    EXPECT_EQ(registered(*runtime, "fine-media-controls"), runtime->fineMediaControlsFeature());
    EXPECT_EQ(registered(*runtime, "smooth-scrolling"), runtime->smoothScrollingFeature());
    EXPECT_EQ(registered(*runtime, "reverse-scroll"), runtime->reverseScrollFeature());
    EXPECT_EQ(runtime->fineMediaControlsFeature()->viewModel()->environment.get().hasExternalDisplay, false);

    // Granted through the host's permissions, every tweak comes back silently; the two scroll tweaks
    // share one wheel tap, and the Finder tweaks rewrite their keys in a Finder file list.
    sim.permissions->setGranted(platform::Permission::accessibility, true);
    sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
    // Set after the runtime was made: the environment read false just above and must read true
    // once the tweak is restored, so it is looked up again and not fixed at creation.
    sim.displays->setDisplays({{1, true}, {4, false}});
    EXPECT_TRUE(runtime->finderBackspaceFeature()->viewModel()->restoreAtLaunch());
    EXPECT_TRUE(runtime->finderOpenWithReturnFeature()->viewModel()->restoreAtLaunch());
    EXPECT_TRUE(runtime->fineMediaControlsFeature()->viewModel()->restoreAtLaunch());
    EXPECT_EQ(runtime->fineMediaControlsFeature()->viewModel()->environment.get().hasExternalDisplay, true);
    EXPECT_TRUE(runtime->smoothScrollingFeature()->viewModel()->restoreAtLaunch());
    EXPECT_TRUE(runtime->reverseScrollFeature()->viewModel()->restoreAtLaunch());
    // Five tweaks were restored, three with a tap each and the scroll pair on one: 3 + 1 = 4. The
    // cut and paste tweak is not restored here.
    EXPECT_EQ(sim.eventTaps->taps().size(), 4u);

    // The key tweaks depend on where the user is, so Finder is brought to the front and a file
    // list focused before keys are sent.
    sim.workspace->bringToFront("com.apple.finder");
    sim.accessibility->focus("AXOutline");
    // Sends a key press through the installed taps and gives back the event as it comes out of
    // them.
    const auto key = [&](std::int64_t code) {
        return sim.eventTaps->input(platform::InputEvent::keyboard(platform::EventType::keyDown, code));
    };
    // Comparing the flags for equality also rules out any modifier besides Command.
    EXPECT_EQ(key(platform::KeyCode::deleteKey)->flags, platform::EventFlag::command);
    EXPECT_EQ(key(platform::KeyCode::returnKey)->keyCode, platform::KeyCode::o);

    runtime->cleanup();
    EXPECT_TRUE(sim.eventTaps->taps().empty());
    // An empty tap list does not prove that both tweaks sharing the wheel tap are off, so each
    // one's state is checked as well.
    for (const auto& feature : {runtime->smoothScrollingFeature(), runtime->reverseScrollFeature()})
        EXPECT_EQ(feature->viewModel()->state.get(), FeatureState::inactive);
}

TEST_F(RuntimeTest, TheUtilitiesRegisterTheStoredShortcutsAndAreCleanedUpAfterTheFeatures) {
    auto settings = std::make_shared<AppSettings>(sim.defaults->suite("stored"));
    // Stored before the runtime is made. Start is never called on it, so the registration found
    // below happened at creation.
    settings->assignShortcut(KeyboardShortcut(40, 9), ShortcutAction::showDesktop);
    auto withShortcuts = AppRuntime::make(sim.host(), settings);
    ASSERT_NE(withShortcuts->utilities(), nullptr);
    // Both getters must lead to the same objects; a second shortcut manager would keep
    // registrations of its own.
    EXPECT_EQ(withShortcuts->shortcutManager(), withShortcuts->utilities()->shortcutManager());
    EXPECT_EQ(withShortcuts->finderActions(), withShortcuts->utilities()->finderActions());
    EXPECT_EQ(withShortcuts->utilities()->shortcutManager()->registeredShortcuts().count(
                  ShortcutAction::showDesktop),
              1u);

    // Runs a callback from within cleanup, which lets the test look at the runtime's state halfway
    // through.
    struct Watching : Feature {
        explicit Watching(std::function<void()> onCleanup) : onCleanup_(std::move(onCleanup)) {}
        std::string id() const override { return "watching"; }
        std::string title() const override { return "watching"; }
        FeatureCategory category() const override { return FeatureCategory::system; }
        std::set<FeaturePermission> requiredPermissions() const override { return {}; }
        void cleanup() override { onCleanup_(); }
        std::function<void()> onCleanup_;
    };
    const auto utilities = runtime->utilities();
    // Starts as false, so the test also fails if the feature is never cleaned up.
    bool keptAwakeDuringFeatureCleanup = false;
    runtime->featureRegistry()->registerFeature(
        std::make_shared<Watching>([&] { keptAwakeDuringFeatureCleanup = utilities->keepAwake.get(); }));
    utilities->setKeepAwake(true);
    runtime->cleanup();
    // Still on while a feature was being cleaned up and off afterwards, which fixes the order:
    // features first, then utilities.
    EXPECT_TRUE(keptAwakeDuringFeatureCleanup);
    EXPECT_FALSE(utilities->keepAwake.get());
    EXPECT_TRUE(sim.powerAssertions->held().empty());
}

TEST_F(RuntimeTest, HoldsTheFinderMenuSwitchesInTheSharedSuite) {
    const auto& menu = runtime->finderMenuSettings();
    EXPECT_EQ(menu, runtime->utilities()->finderMenuSettings());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->defaults(), sim.defaults->suite(platform::kAppGroupSuiteName));
    // Already set although start was not called, so the marker is written when the runtime is
    // made.
    EXPECT_EQ(menu->defaults()->boolean(FinderMenuSettings::defaultOffMarkerKey), true);
}

// Not key by key: the settings store's keys in one batch, beside the setup assistant's note that it was
// shown. (A launch holds both until its window is drawn: one write per domain, see the scene's tests.)
TEST_F(RuntimeTest, AFirstStartWritesTheSettingsInOneBatchNotKeyByKey) {
    runtime->start();
    // The count covers creation and start together, because the runtime made in SetUp had already
    // written its settings to this domain.
    EXPECT_EQ(sim.defaults->domain(std::string(platform::kStandardDefaultsDomain))->writeCount(), 2u);
    EXPECT_EQ(sim.defaults->domain(std::string(platform::kAppGroupSuiteName))->writeCount(), 1u);
    EXPECT_EQ(runtime->finderMenuSettings()->defaults()->boolean(FinderMenuSettings::defaultOffMarkerKey), true);
}

TEST_F(RuntimeTest, MenuBarAccessIsTheNinthFeatureAndShowsItsPanelFromTheMainLoop) {
    const auto& features = runtime->featureRegistry()->features();
    ASSERT_EQ(features.size(), 12u);
    // Other tests look features up by id; here the position itself is checked, so registering
    // something ahead of it breaks this line.
    EXPECT_EQ(features[8], runtime->menuBarAccessFeature());
    EXPECT_EQ(features[8]->id(), "menu-bar-access");
    EXPECT_EQ(features[8]->title(), "Panel Access");
    EXPECT_EQ(features[8]->category(), FeatureCategory::system);
    EXPECT_EQ(features[8]->requiredPermissions(),
              std::set<FeaturePermission>{FeaturePermission::accessibility});

    const auto viewModel = runtime->menuBarAccessFeature()->viewModel();
    int presented = 0;
    viewModel->onPresent = [&] { ++presented; };
    // Through the main window's action record, like the status-bar menu and the shortcut.
    MainViewActions::make(runtime).showMenuBarAccess();
    EXPECT_EQ(presented, 0);  // not inside the caller's work
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(presented, 1);
    // The scan runs on a worker: it may have answered already.
    EXPECT_TRUE(viewModel->state.get() == FeatureState::activating || viewModel->state.get() == FeatureState::active);
    // Keeps the main loop turning until the scan has reported back. The state checked next is
    // settled only then, hence the assertion.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !viewModel->isLoading.get(); }));
    EXPECT_EQ(viewModel->state.get(), FeatureState::active);  // nothing to list on the simulated host

    // A request that arrives after the runtime is gone does nothing.
    runtime->showMenuBarAccess();
    runtime.reset();
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(presented, 1);
}

TEST_F(RuntimeTest, CleanupWithdrawsTheEntriesOfferedToOtherPrograms) {
    ASSERT_TRUE(sim.servicesMenu->install({"Open in Terminal"}, [](auto&&...) { return std::nullopt; }));
    // Shows that the entry answers before cleanup, so the refusal afterwards can be put down to
    // its withdrawal.
    ASSERT_TRUE(sim.servicesMenu->call("Open in Terminal").handled);
    runtime->cleanup();
    EXPECT_TRUE(sim.servicesMenu->entries().empty());
    EXPECT_FALSE(sim.servicesMenu->call("Open in Terminal").handled);
}

TEST_F(RuntimeTest, CleanupClearsMenuBarAccessAndDismissesItsPanel) {
    const auto viewModel = runtime->menuBarAccessFeature()->viewModel();
    int dismissed = 0;
    viewModel->onDismiss = [&] { ++dismissed; };
    // Query and items are filled first, because checking that they are empty would prove nothing
    // if they had never held a value.
    viewModel->query = std::string("wifi");
    MenuBarAccessItem listed;
    listed.id = "org.example.tray|wifi|0";
    viewModel->items = std::vector<MenuBarAccessItem>{listed};
    runtime->cleanup();
    EXPECT_EQ(viewModel->query.get(), "");
    EXPECT_TRUE(viewModel->items.get().empty());
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    // The panel was never presented in this test; cleanup dismisses it all the same, and exactly
    // once.
    EXPECT_EQ(dismissed, 1);
}
