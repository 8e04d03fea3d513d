/*
 * Checks how WindowService centres, minimizes, isolates, restores and closes windows, using a
 * simulated workspace, accessibility tree and set of screens. The fixture describes applications
 * and windows through attributes such as "AXPosition"; a test then calls the service and reads
 * back attributes, write counts and hidden flags. An application has to be added before its
 * windows, because adding it resets its window list. Centring, minimizing and isolating save the
 * arrangement they found, one level deep, and restoring uses it up, so the order of calls within a
 * test decides what an undo gives.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/sim/SimHost.h"
#include "utilities/UtilityError.h"
#include "utilities/windows/WindowService.h"

using velmo::UtilityError;
using velmo::WindowService;
using velmo::platform::AccessibilityElementList;
using velmo::platform::AccessibilityError;
using velmo::platform::AccessibilityPoint;
using velmo::platform::AccessibilitySize;
using velmo::platform::ActivationPolicy;
using velmo::platform::RunningApplication;
using velmo::platform::Screen;
using velmo::platform::sim::SimAccessibilityElement;

namespace {

using Window = std::shared_ptr<SimAccessibilityElement>;

// The running and windows members are the fixture's own copies. Each change is made there first
// and then handed to the simulation as a whole list.
struct WindowServiceTest : ::testing::Test {
    velmo::platform::sim::SimHost sim;
    // Built from parts of sim, which therefore has to be declared first.
    WindowService service{sim.workspace, sim.accessibility, sim.screens};
    std::vector<RunningApplication> running;
    std::map<int, AccessibilityElementList> windows;

    void addApplication(int pid, ActivationPolicy policy = ActivationPolicy::regular,
                        std::optional<std::string> bundleIdentifier = std::nullopt) {
        RunningApplication application;
        application.processIdentifier = pid;
        application.bundleIdentifier = std::move(bundleIdentifier);
        application.activationPolicy = policy;
        running.push_back(application);
        sim.workspace->setRunningApplications(running);
        // Gives the application a readable but empty window list, so that having no windows
        // differs from a list that cannot be read.
        sim.accessibility->application(pid)->set("AXWindows", AccessibilityElementList{});
    }
    // Returns the very element the service will find, so what the service writes can be read back
    // through it. The list keeps the order of the calls, which matters for isolating: the first
    // window added is the one that stays.
    Window addWindow(int pid, AccessibilityPoint position, AccessibilitySize size = {400, 300},
                     bool minimized = false) {
        auto window = sim.accessibility->makeElement();
        window->set("AXPosition", position);
        window->set("AXSize", size);
        window->set("AXMinimized", minimized);
        window->set("AXSubrole", std::string("AXStandardWindow"));
        windows[pid].push_back(window);
        sim.accessibility->application(pid)->set("AXWindows", windows[pid]);
        return window;
    }
    // Takes the entry from the fixture's copy and does nothing for a process that was not added.
    void bringToFront(int pid) {
        for (const auto& application : running)
            if (application.processIdentifier == pid) sim.workspace->setFrontmostApplication(application);
    }
    // Asks the workspace and not the fixture's copy, because the service hides applications there.
    // An unknown process counts as not hidden.
    bool hidden(int pid) const {
        for (const auto& application : sim.workspace->runningApplications())
            if (application.processIdentifier == pid) return application.isHidden;
        return false;
    }
};

// An unreadable position becomes {-1, -1}, which no test expects, so a failed read shows up as a
// mismatch.
AccessibilityPoint position(const Window& window) {
    const auto result = window->copyAttributeValue("AXPosition");
    const auto* point = result.as<AccessibilityPoint>();
    return point ? *point : AccessibilityPoint{-1, -1};
}

// A value that is missing or is not a bool counts as not minimized.
bool minimized(const Window& window) {
    const auto result = window->copyAttributeValue("AXMinimized");
    const auto* flag = result.as<bool>();
    return flag && *flag;
}

// Fails when the operation returns normally or throws a UtilityError of another case. The message
// is compared only when a text is given; other exception types pass through to the test framework.
void expectError(const std::function<void()>& operation, UtilityError::Case errorCase,
                 const std::string& text = {}) {
    try {
        operation();
        ADD_FAILURE() << "no error";
    } catch (const UtilityError& error) {
        EXPECT_EQ(error.errorCase(), errorCase);
        if (!text.empty()) {
            EXPECT_EQ(error.localizedDescription(), text);
        }
    }
}

// The default screen is 1440 × 900 with a usable area of 1440 × 875 below a 25-point bar.
TEST_F(WindowServiceTest, CentresEveryRegularWindowInTheUsableAreaWithoutResizing) {
    addApplication(10);
    const Window normal = addWindow(10, {5, 600}, {400, 300});
    const Window large = addWindow(10, {900, 700}, {2000, 1000});
    const Window wasMinimized = addWindow(10, {30, 40}, {200, 100}, true);
    const Window unsized = addWindow(10, {1, 2});
    // Without a size no centre can be computed, so this window has to stay where it is while the
    // others still move.
    unsized->failRead("AXSize", AccessibilityError::cannotComplete);
    addApplication(20, ActivationPolicy::accessory);
    const Window accessory = addWindow(20, {7, 8});

    service.centerAllWindows();

    // Across, (1440 - 400) / 2 = 520. Down, the 25-point bar plus (875 - 300) / 2 = 287.5 gives
    // 312.5.
    EXPECT_EQ(position(normal), (AccessibilityPoint{520, 312.5}));
    // Plain centring would give x = (1440 - 2000) / 2 = -280 and y = 25 - 62.5 = -37.5, both
    // outside the area, so each is held at the edge.
    EXPECT_EQ(position(large), (AccessibilityPoint{0, 25}));  // the usable area's left and top edges
    EXPECT_EQ(position(wasMinimized), (AccessibilityPoint{620, 412.5}));
    EXPECT_EQ(position(unsized), (AccessibilityPoint{1, 2}));
    EXPECT_EQ(position(accessory), (AccessibilityPoint{7, 8}));
    // Stricter than comparing positions: writing back the same value would count here too.
    EXPECT_EQ(accessory->writes("AXPosition") + accessory->writes("AXMinimized"), 0);
    for (const auto& window : {normal, large, wasMinimized}) EXPECT_EQ(window->writes("AXSize"), 0);
    // A minimized window is moved as well, but centring does not bring it back up.
    EXPECT_TRUE(minimized(wasMinimized));
}

TEST_F(WindowServiceTest, CentresOnThePrimaryScreenElseTheMainScreenElseFails) {
    addApplication(10);
    const Window window = addWindow(10, {3000, 100}, {400, 300});
    const Screen secondary{2, {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, 60};
    // The usable area is measured from the bottom edge: 900 - 875 leaves the 25 points at the top
    // that the expected y of 312.5 includes.
    const Screen primary{1, {0, 0, 1440, 900}, {0, 0, 1440, 875}, 60};

    // The secondary screen comes first and is also the main one, yet the screen at the origin
    // wins. Centred on the secondary, x would be 1440 + (1920 - 400) / 2 = 2200.
    sim.screens->setScreens({secondary, primary});
    sim.screens->setMainScreen(2);
    service.centerAllWindows();
    EXPECT_EQ(position(window), (AccessibilityPoint{520, 312.5}));

    // No screen at the origin: the main one, whatever its place.
    const Screen offOrigin{3, {100, 0, 1000, 800}, {100, 0, 1000, 780}, 60};
    sim.screens->setScreens({offOrigin});
    service.centerAllWindows();
    // x is 100 + (1000 - 400) / 2 = 400; y is the 800 - 780 = 20 points above the usable area plus
    // (780 - 300) / 2 = 240.
    EXPECT_EQ(position(window), (AccessibilityPoint{400, 260}));

    sim.screens->setScreens({});
    // A fresh position, different from all earlier results, shows both that the window was not
    // moved and that the saved arrangement dates from this call.
    window->set("AXPosition", AccessibilityPoint{11, 12});
    expectError([&] { service.centerAllWindows(); }, UtilityError::Case::unavailable,
                "Layar utama nggak ketemu.");
    EXPECT_EQ(position(window), (AccessibilityPoint{11, 12}));
    // The arrangement was saved before the screen was looked for.
    ASSERT_EQ(service.previousArrangement().size(), 1u);
    EXPECT_EQ(service.previousArrangement()[0].windows[0].position, (AccessibilityPoint{11, 12}));
}

TEST_F(WindowServiceTest, CentringWithNothingMovableFails) {
    expectError([&] { service.centerAllWindows(); }, UtilityError::Case::unavailable,
                "Nggak ada window yang bisa dipindah.");
    addApplication(10);
    const Window stuck = addWindow(10, {1, 2});
    // A window that refuses its new position counts as not movable, so the error is the same as
    // with no application at all.
    stuck->failWrite("AXPosition", AccessibilityError::cannotComplete);
    expectError([&] { service.centerAllWindows(); }, UtilityError::Case::unavailable,
                "Nggak ada window yang bisa dipindah.");
}

TEST_F(WindowServiceTest, AWindowWhoseWritesFailIsSkippedAndTheOthersAreArranged) {
    addApplication(10);
    // Added before the working window, so the service meets the failure first and has to carry on
    // after it.
    const Window stuck = addWindow(10, {1, 2});
    stuck->failWrite("AXPosition", AccessibilityError::cannotComplete);
    stuck->failWrite("AXMinimized", AccessibilityError::cannotComplete);
    const Window fine = addWindow(10, {3, 4});

    service.centerAllWindows();
    EXPECT_EQ(position(stuck), (AccessibilityPoint{1, 2}));
    EXPECT_EQ(position(fine), (AccessibilityPoint{520, 312.5}));

    service.minimizeAll(false);
    EXPECT_FALSE(minimized(stuck));
    EXPECT_TRUE(minimized(fine));
}

TEST_F(WindowServiceTest, RestoreAfterTwoCentringsGivesTheStateBeforeTheSecond) {
    addApplication(10);
    const Window window = addWindow(10, {50, 60});
    service.centerAllWindows();
    // The second centring saves {70, 80} over the {50, 60} saved by the first, so the restore
    // below cannot reach the older position.
    window->set("AXPosition", AccessibilityPoint{70, 80});  // the user moves it
    service.centerAllWindows();
    service.restorePreviousArrangement();
    EXPECT_EQ(position(window), (AccessibilityPoint{70, 80}));
    // A successful restore uses up the arrangement, which is why a second one reports that there
    // is nothing to undo.
    EXPECT_TRUE(service.previousArrangement().empty());
    expectError([&] { service.restorePreviousArrangement(); }, UtilityError::Case::unavailable,
                "Belum ada perubahan window yang bisa dibatalin.");
}

TEST_F(WindowServiceTest, MinimizeAllSparesTheFrontmostApplicationOnlyWhenAsked) {
    addApplication(10);
    const std::vector<Window> front = {addWindow(10, {0, 0}), addWindow(10, {1, 1}), addWindow(10, {2, 2})};
    addApplication(20);
    const std::vector<Window> other = {addWindow(20, {3, 3}), addWindow(20, {4, 4})};
    // Only regular applications are touched, so this one's window stays open whichever flag is
    // passed.
    addApplication(30, ActivationPolicy::prohibited);
    const Window background = addWindow(30, {5, 5});
    bringToFront(10);

    service.minimizeAll(true);
    for (const auto& window : front) EXPECT_FALSE(minimized(window));
    for (const auto& window : other) EXPECT_TRUE(minimized(window));
    EXPECT_FALSE(minimized(background));

    service.minimizeAll(false);
    for (const auto& window : front) EXPECT_TRUE(minimized(window));
    EXPECT_FALSE(minimized(background));

    // Undo goes back to the state before the second minimize only.
    service.restorePreviousArrangement();
    // When the second minimize saved its arrangement, the first one had already minimized the
    // other application's windows, so they stay minimized after the undo.
    for (const auto& window : front) EXPECT_FALSE(minimized(window));
    for (const auto& window : other) EXPECT_TRUE(minimized(window));
}

TEST_F(WindowServiceTest, IsolateHidesTheOthersAndMinimizesTheFrontWindowsSiblingsThenRestoreUndoes) {
    addApplication(10);
    // The first window in the application's list is the one treated as the front window.
    const Window first = addWindow(10, {0, 0});
    const Window second = addWindow(10, {1, 1});
    const Window third = addWindow(10, {2, 2});
    addApplication(20);
    addWindow(20, {3, 3});
    addApplication(30);  // regular, no windows: hidden all the same
    addApplication(40, ActivationPolicy::accessory);
    bringToFront(10);

    service.isolateFrontWindow();
    EXPECT_FALSE(minimized(first));
    EXPECT_TRUE(minimized(second));
    EXPECT_TRUE(minimized(third));
    EXPECT_FALSE(hidden(10));
    EXPECT_TRUE(hidden(20));
    EXPECT_TRUE(hidden(30));
    // Accessory applications are left out of the hiding as well.
    EXPECT_FALSE(hidden(40));

    // One restore reverses both effects: the siblings come back up and the hidden applications are
    // shown again.
    service.restorePreviousArrangement();
    EXPECT_FALSE(minimized(second));
    EXPECT_FALSE(minimized(third));
    EXPECT_FALSE(hidden(20));
    EXPECT_FALSE(hidden(30));
}

TEST_F(WindowServiceTest, RestoreRehidesAnApplicationThatWasHidden) {
    addApplication(10);
    addWindow(10, {0, 0});
    addApplication(20);
    addWindow(20, {1, 1});
    // Hidden before isolating, so the saved arrangement records this application as hidden.
    sim.workspace->hide(20);
    // Brings the fixture's copy up to date with the hidden flag just set in the workspace.
    running = sim.workspace->runningApplications();
    bringToFront(10);
    service.isolateFrontWindow();
    // Shown again after the save. The restore has to work in both directions: it hides what was
    // hidden, not only shows what was visible.
    sim.workspace->unhide(20);
    service.restorePreviousArrangement();
    EXPECT_TRUE(hidden(20));
}

TEST_F(WindowServiceTest, IsolateWithoutAFrontmostApplicationAsksForPermissionAndKeepsTheSavedArrangement) {
    addApplication(10);
    const Window window = addWindow(10, {40, 50});
    service.centerAllWindows();
    // No application was brought to the front. The refusal has to come before anything is saved,
    // or it would replace the arrangement from the centring and the restore below would no longer
    // give {40, 50}.
    expectError([&] { service.isolateFrontWindow(); }, UtilityError::Case::permissionRequired);
    ASSERT_EQ(service.previousArrangement().size(), 1u);
    service.restorePreviousArrangement();
    EXPECT_EQ(position(window), (AccessibilityPoint{40, 50}));
}

TEST_F(WindowServiceTest, RestoreWithNothingLeftToRestoreFailsAndForgetsTheArrangement) {
    addApplication(10);
    addWindow(10, {0, 0});
    service.minimizeAll(false);
    // With its only application gone, the saved arrangement has nothing to apply to. The failed
    // restore still drops it, so the second attempt gives the other message, the one for no saved
    // change.
    running[0].isTerminated = true;
    sim.workspace->setRunningApplications(running);
    expectError([&] { service.restorePreviousArrangement(); }, UtilityError::Case::unavailable,
                "Susunan window sebelumnya udah nggak tersedia.");
    EXPECT_TRUE(service.previousArrangement().empty());
    expectError([&] { service.restorePreviousArrangement(); }, UtilityError::Case::unavailable,
                "Belum ada perubahan window yang bisa dibatalin.");
}

TEST_F(WindowServiceTest, WithoutTrustEveryOperationAsksForPermissionAndChangesNothing) {
    addApplication(10, ActivationPolicy::regular, "com.apple.finder");
    const Window window = addWindow(10, {40, 50});
    // With a button that can be pressed, a count of zero presses at the end is due to the missing
    // trust and not to a window that could not be closed.
    auto button = sim.accessibility->makeElement();
    button->addAction("AXPress");
    window->set("AXCloseButton", std::shared_ptr<const velmo::platform::AccessibilityElement>(button));
    addApplication(20);
    addWindow(20, {1, 1});
    bringToFront(10);
    service.minimizeAll(false);  // something to restore
    // Open again, so that minimizing would have something to change if it went ahead.
    window->set("AXMinimized", false);
    // Taken after the preparation, so only writes made by the refused operations could alter the
    // count.
    const int writesBefore = window->writes("AXMinimized");

    sim.accessibility->trusted = false;
    const std::vector<std::function<void()>> operations = {
        [&] { service.centerAllWindows(); },           [&] { service.minimizeAll(true); },
        [&] { service.isolateFrontWindow(); },         [&] { service.closeAllFinderWindows(); },
        [&] { service.restorePreviousArrangement(); },
    };
    for (const auto& operation : operations) expectError(operation, UtilityError::Case::permissionRequired);
    EXPECT_EQ(position(window), (AccessibilityPoint{40, 50}));
    EXPECT_EQ(window->writes("AXPosition"), 0);
    EXPECT_EQ(window->writes("AXMinimized"), writesBefore);
    EXPECT_EQ(button->performed("AXPress"), 0);
    EXPECT_FALSE(hidden(20));
    // One entry for each of the two applications: the refused calls neither used up the saved
    // arrangement nor replaced it.
    EXPECT_EQ(service.previousArrangement().size(), 2u);
}

TEST_F(WindowServiceTest, ClosesStandardFinderWindowsThroughEnabledCloseButtons) {
    addApplication(10, ActivationPolicy::regular, "com.apple.finder");
    // The attribute holds a pointer to a const element of the platform's interface, hence the
    // conversion. The caller gets the simulated button back to count its presses.
    auto withButton = [&](const Window& window) {
        auto button = sim.accessibility->makeElement();
        button->addAction("AXPress");
        window->set("AXCloseButton", std::shared_ptr<const velmo::platform::AccessibilityElement>(button));
        return button;
    };
    // Has a working close button like the others, so only its subrole can keep it from being
    // closed.
    const Window desktop = addWindow(10, {0, 0});
    desktop->set("AXSubrole", std::string("AXDesktop"));
    const auto desktopButton = withButton(desktop);
    const auto plain = withButton(addWindow(10, {1, 1}));  // no "AXEnabled": counts as enabled
    const auto disabled = withButton(addWindow(10, {2, 2}));
    disabled->set("AXEnabled", false);
    const auto unreadable = withButton(addWindow(10, {3, 3}));
    // An enabled state that cannot be read counts as enabled, as a missing one does, so this
    // button is pressed.
    unreadable->failRead("AXEnabled", AccessibilityError::cannotComplete);
    const auto refusing = withButton(addWindow(10, {4, 4}));
    // A press that fails must not end the operation; windows added after this one are still
    // expected to close.
    refusing->failAction("AXPress", AccessibilityError::cannotComplete);
    addWindow(10, {5, 5});  // no close button
    // Windows that the platform tells are not the file manager's own, or that went meanwhile.
    const Window foreign = addWindow(10, {6, 6});
    // Only an explicit false or an element that no longer exists rules a window out here. Where
    // the attribute is missing, as on the plain window, the window still closes.
    foreign->set("AXFinderWindow", false);
    const auto foreignButton = withButton(foreign);
    const Window gone = addWindow(10, {7, 7});
    gone->failRead("AXFinderWindow", AccessibilityError::invalidUIElement);
    const auto goneButton = withButton(gone);
    const Window own = addWindow(10, {8, 8});
    own->set("AXFinderWindow", true);
    const auto ownButton = withButton(own);

    // A second file manager standing for Finder at the same time: its windows close too.
    addApplication(20, ActivationPolicy::regular, "com.apple.finder");
    const auto other = withButton(addWindow(20, {6, 6}));

    service.closeAllFinderWindows();
    EXPECT_EQ(plain->performed("AXPress"), 1);
    EXPECT_EQ(other->performed("AXPress"), 1);
    EXPECT_EQ(unreadable->performed("AXPress"), 1);
    EXPECT_EQ(disabled->performed("AXPress"), 0);
    EXPECT_EQ(desktopButton->performed("AXPress"), 0);
    EXPECT_EQ(foreignButton->performed("AXPress"), 0);
    EXPECT_EQ(goneButton->performed("AXPress"), 0);
    EXPECT_EQ(ownButton->performed("AXPress"), 1);
    // Closing is not something restore can undo, so it saves no arrangement.
    EXPECT_TRUE(service.previousArrangement().empty());
}

TEST_F(WindowServiceTest, ClosingFinderWindowsReportsWhatIsMissing) {
    const std::string notRunning = "File manager lagi nggak jalan.";
    const std::string nothingClosed = "Nggak ada window file manager yang bisa ditutup.";
    auto expectText = [&](const std::string& text) {
        expectError([&] { service.closeAllFinderWindows(); }, UtilityError::Case::unavailable, text);
    };
    // The bundle identifier has to match in full; one that merely starts with Finder's is not
    // enough.
    addApplication(5, ActivationPolicy::regular, "com.apple.finderx");
    expectText(notRunning);

    addApplication(10, ActivationPolicy::regular, "com.apple.finder");
    // An entry that is still listed but marked as terminated counts as not running.
    running.back().isTerminated = true;
    sim.workspace->setRunningApplications(running);
    expectText(notRunning);

    // The terminated entry stays in the list beside this one. The message changes, so the search
    // goes past it to the running process.
    addApplication(11, ActivationPolicy::regular, "com.apple.finder");
    expectText(nothingClosed);  // no windows at all
    sim.accessibility->application(11)->failRead("AXWindows", AccessibilityError::cannotComplete);
    expectText(nothingClosed);

    addWindow(11, {0, 0})->set("AXSubrole", std::string("AXDesktop"));
    expectText(nothingClosed);  // only the desktop

    auto button = sim.accessibility->makeElement();
    button->addAction("AXPress");
    button->set("AXEnabled", false);
    addWindow(11, {1, 1})
        ->set("AXCloseButton", std::shared_ptr<const velmo::platform::AccessibilityElement>(button));
    expectText(nothingClosed);  // a disabled close button
}

}  // namespace
