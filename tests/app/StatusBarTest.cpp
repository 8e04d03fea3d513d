// The status-bar item, its menu and the taskbar-entry rule, on the simulated desktop: the menu is
// opened and chosen from as the user would, the clock is the main loop's virtual one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "app/MenuBarIconFactory.h"
#include "app/SidebarDestination.h"
#include "app/StatusBarMenu.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"
#include "updater/UpdateChecking.h"
#include "utilities/ScreenCaptureService.h"
#include "utilities/ScreenService.h"
#include "utilities/windows/WindowService.h"

using namespace velmo;
using namespace std::chrono_literals;
using platform::ActivationPolicy;
using platform::StatusMenu;
using platform::sim::entryTitles;
using platform::sim::findEntry;
using Titles = std::vector<std::string>;

namespace {

// Each test gets its own temporary home, simulated host and runtime. Members are destroyed in
// reverse order, so the runtime goes before the host it was made from, and the host before its
// directory. What the controller causes outside itself is recorded in pages, windowOpened and
// clipboardPanelShown. The runtime is made in SetUp but not started, so a test can still change
// settings, the tray or the runtime itself before it calls start().
struct StatusBar : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<AppRuntime> runtime;
    std::vector<SidebarDestination> pages;
    int windowOpened = 0;
    int clipboardPanelShown = 0;
    platform::ObserverToken navigateObserver;

    void SetUp() override {
        runtime = AppRuntime::make(sim.host());
        sim.application->addWindow({"main", false});
        // The observer sits on the host's notification centre and not on the runtime, so it keeps
        // recording when a test replaces or drops the runtime. The pointer form of any_cast yields
        // null for another payload type, so a notification without a SidebarDestination adds no
        // page instead of throwing.
        navigateObserver = sim.notifications->addObserver(
            std::string(kVelmoNavigateNotification), [this](const platform::Notification& notification) {
                if (const auto* page = std::any_cast<SidebarDestination>(&notification.object))
                    pages.push_back(*page);
            });
        runtime->connectClipboardHistoryPanel([this] { ++clipboardPanelShown; });
    }
    // The observer's lambda holds this fixture's address, so it is taken off while the fixture is
    // still whole.
    void TearDown() override { sim.notifications->removeObserver(navigateObserver); }

    // Started as the program starts: the window's opener handed over, the main window showing.
    void start() {
        // The runtime starts before the opener is handed over. A test that wants the time in
        // between calls runtime->start() alone and start() later, which starts the runtime a
        // second time and then connects the opener.
        runtime->start();
        runtime->connectMainWindow([this] {
            ++windowOpened;
            sim.application->setVisible("main", true);
        });
    }
    // Dereferences both the runtime and its controller, so it must not be called once a test has
    // reset the runtime.
    ApplicationUIController& controller() { return *runtime->uiController(); }
    std::shared_ptr<platform::sim::SimStatusItem> item() const { return sim.statusItems->item(); }
    StatusMenu open() const { return sim.statusItems->openMenu(); }
    // Opens the menu anew on each call, so the result reflects the state at that moment. The
    // submenu is copied out because the entry points into the local menu. An unknown title or an
    // entry without a submenu gives an empty menu, so compare titles before indexing if the
    // submenu may be missing.
    StatusMenu submenu(const std::string& title) const {
        const StatusMenu menu = open();
        const auto* entry = findEntry(menu, {title});
        return entry && entry->submenu ? *entry->submenu : StatusMenu{};
    }
    bool choose(const Titles& titles) const { return sim.statusItems->choose(titles); }
    CleaningModeViewModel& cleaningMode() { return *runtime->cleaningModeFeature()->viewModel(); }
    // Runs what is due on the loop without moving its clock, which is enough for work put off by
    // one turn but not for a timer with a delay.
    void turn() { sim.mainLoop->advance(0ms); }
};

// Builds a menu-bar item for the Panel Access tests. Without x the item has no known position.
MenuBarAccessItem accessItem(std::string id, std::string title, std::string application, int pid,
                             std::optional<double> x = std::nullopt) {
    MenuBarAccessItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.applicationName = std::move(application);
    item.processIdentifier = pid;
    // Copied from item.id, since the parameter id was moved from above. The icon lookup in the
    // grouping test relies on the two being equal: it registers an icon under the identifier "b1".
    item.accessibilityIdentifier = item.id;
    item.positionX = x;
    return item;
}

}  // namespace

// The checks run straight after start(), with no turn of the loop and no opening of the menu, so
// the item, its contents and its icon must all be in place synchronously.
TEST_F(StatusBar, TheItemIsInstalledWithItsMenuFilledIconTooltipAndOneLogLine) {
    start();
    ASSERT_NE(item(), nullptr);
    EXPECT_TRUE(item()->isVisible());
    EXPECT_EQ(item()->toolTip(), "Velmo");
    EXPECT_EQ(item()->accessibilityDescription(), "Velmo");
    EXPECT_EQ(item()->image(), MenuBarIconFactory::image(false));
    // Filled before it ever opens: some status areas never show an empty menu.
    EXPECT_EQ(entryTitles(item()->menu()),
              (Titles{"Buka Velmo", "Panel Access", "-", "Cleaning Mode", "File Manager", "Clipboard",
                      "Screen", "Color Picker", "Windows", "Audio", "Keep Awake", "Optimizer", "Status Fitur",
                      "-", "Check for Updates…", "Settings…", "About Velmo", "-", "Keluar dari Velmo"}));
    EXPECT_EQ(sim.log->messages("ApplicationUI"), (std::vector<std::string>{"Menu bar item installed"}));
    const auto* settings = findEntry(item()->menu(), {"Settings…"});
    const auto* quit = findEntry(item()->menu(), {"Keluar dari Velmo"});
    EXPECT_EQ(settings->keyEquivalent, ",");
    EXPECT_EQ(quit->keyEquivalent, "q");
    EXPECT_EQ(quit->symbol, "power");
}

// The flag is read at start and again at refresh(). Changing the setting on the settings object is
// followed by an explicit refresh here, because the controller is the one that adds or removes the
// item.
TEST_F(StatusBar, ShowMenuBarIconDecidesWhetherTheItemExists) {
    runtime->settings()->setShowMenuBarIcon(false);
    start();
    EXPECT_EQ(item(), nullptr);
    runtime->settings()->setShowMenuBarIcon(true);
    controller().refresh();
    ASSERT_NE(item(), nullptr);
    // An active mode gives the controller a countdown timer, one turn after the state changes. It
    // is set up here so that the removal below can show that the timer goes together with the
    // item.
    cleaningMode().state = FeatureState::active;
    turn();
    EXPECT_TRUE(controller().hasCountdownTimer());
    // Held separately because item() returns null after the removal, while the removed flag has to
    // be read from the old object.
    const auto installed = item();
    runtime->settings()->setShowMenuBarIcon(false);
    controller().refresh();
    EXPECT_TRUE(installed->removed);
    EXPECT_EQ(item(), nullptr);
    EXPECT_FALSE(controller().hasCountdownTimer());
}

TEST_F(StatusBar, TheCleaningModeSubmenuFollowsTheModesState) {
    start();
    EXPECT_EQ(entryTitles(submenu("Cleaning Mode")),
              (Titles{"Mulai 1 Menit", "Mulai 2 Menit", "Mulai 3 Menit", "Mulai 5 Menit", "Mulai 10 Menit",
                      "Mulai 15 Menit"}));
    const StatusMenu menu = open();
    const auto* ten = findEntry(menu, {"Cleaning Mode", "Mulai 10 Menit"});
    // The minutes travel in the entry as a 64-bit integer, not as text parsed from the title. The
    // same number as a string is ignored, as the test of foreign objects shows.
    EXPECT_EQ(ten->representedObject, platform::RepresentedObject(std::int64_t{10}));
    EXPECT_EQ(ten->action, "startCleaningMode:");
    EXPECT_EQ(ten->symbol, "timer");

    // 125 s is 2 × 60 + 5, hence "2:05" below. The date is set before the state, and the menu is
    // opened without a turn in between, so the submenu is built from the view model's current
    // values at opening.
    cleaningMode().automaticExitDate = sim.mainLoop->now() + 125s;
    cleaningMode().state = FeatureState::active;
    const StatusMenu active = submenu("Cleaning Mode");
    EXPECT_EQ(entryTitles(active), (Titles{"Aktif • tersisa 2:05", "Hentikan Cleaning Mode"}));
    EXPECT_FALSE(active[0].enabled);
    EXPECT_EQ(active[1].action, "stopCleaningMode");
    EXPECT_TRUE(choose({"Cleaning Mode", "Hentikan Cleaning Mode"}));
    EXPECT_NE(cleaningMode().state.get().kind(), FeatureState::Kind::active);
}

// Calls the formatting function directly with a fixed now, so no runtime is started. Without an
// exit date the text has no time part. 58.2 s left reads 0:59, yet 600 ms reads 0:00 and not 0:01.
// A date already past stays at 0:00 instead of going negative, and 3600 s reads 60:00 because
// there is no hours field.
TEST_F(StatusBar, CleaningModeStatusTextRoundsUpAndStopsAtZero) {
    const auto now = sim.mainLoop->now();
    const struct {
        std::optional<platform::MainLoop::WallTime> exit;
        const char* text;
    } cases[] = {{std::nullopt, "Aktif"},
                 {now + 125s, "Aktif • tersisa 2:05"},
                 {now + 59s, "Aktif • tersisa 0:59"},
                 {now + 58200ms, "Aktif • tersisa 0:59"},
                 {now + 600ms, "Aktif • tersisa 0:00"},
                 {now - 3s, "Aktif • tersisa 0:00"},
                 {now + 3600s, "Aktif • tersisa 60:00"}};
    for (const auto& c : cases) EXPECT_EQ(StatusBarMenu::cleaningModeStatusText(c.exit, now), c.text);
}

// Follows the item through one run of the mode: tooltip, spoken description and icon change with
// the state, then the tooltip alone moves with the clock.
TEST_F(StatusBar, WhileCleaningModeRunsTheIconHasItsDotAndTheTooltipCountsDownEverySecond) {
    start();
    cleaningMode().automaticExitDate = sim.mainLoop->now() + 59s;
    cleaningMode().state = FeatureState::active;
    turn();
    EXPECT_EQ(item()->toolTip(), "Velmo — Aktif • tersisa 0:59");
    EXPECT_EQ(item()->accessibilityDescription(), "Velmo, Cleaning Mode aktif");
    EXPECT_EQ(item()->image(), MenuBarIconFactory::image(true));
    // Nothing in the view model changes here, so the step from 0:59 to 0:58 can come only from the
    // countdown timer.
    sim.mainLoop->advance(1s);
    EXPECT_EQ(item()->toolTip(), "Velmo — Aktif • tersisa 0:58");
    // The clock is now 71 s past the start of a 59 s countdown, 12 s beyond the exit date. The
    // text holds at 0:00 and the tooltip still says the mode is active, since the tooltip goes by
    // the state and the date by itself does not alter it here.
    sim.mainLoop->advance(70s);
    EXPECT_EQ(item()->toolTip(), "Velmo — Aktif • tersisa 0:00");

    // Losing the exit date while the mode stays active drops the time from the tooltip after one
    // turn, without waiting for the next second.
    cleaningMode().automaticExitDate = std::nullopt;
    turn();
    EXPECT_EQ(item()->toolTip(), "Velmo — Aktif");
    cleaningMode().state = FeatureState::inactive;
    turn();
    EXPECT_EQ(item()->toolTip(), "Velmo");
    EXPECT_EQ(item()->image(), MenuBarIconFactory::image(false));
    // The timer lives only as long as the mode is active; with the mode inactive there is nothing
    // left to count.
    EXPECT_FALSE(controller().hasCountdownTimer());
}

// While Cleaning Mode runs the picture is the same mark with one dot more, inside its 18 × 18 (how the
// mark looks beside the application icon: the real program's item, VelmoStatusItem).
TEST_F(StatusBar, TheActiveIconIsTheIdleMarkWithADot) {
    const auto idle = MenuBarIconFactory::image(false);
    const auto active = MenuBarIconFactory::image(true);
    EXPECT_EQ(idle.width, 18);
    EXPECT_EQ(idle.height, 18);
    EXPECT_TRUE(idle.isTemplate);
    // This must stop the test when it fails: the three-iterator std::equal below reads as many
    // shapes from the active icon as the idle one has, and would run past the end of a shorter
    // list. The comparison also fixes the order, the idle shapes first and the dot last.
    ASSERT_EQ(active.shapes.size(), idle.shapes.size() + 1);
    EXPECT_TRUE(std::equal(idle.shapes.begin(), idle.shapes.end(), active.shapes.begin()));
    const auto& dot = active.shapes.back();
    EXPECT_EQ(dot.kind, platform::IconShape::Kind::ellipse);
    EXPECT_GT(dot.width, 2.0);
    // The whole bounding box has to fit, not just the corner: a dot 5 wide, for example, may start
    // at x = 13 at the latest, since 13 + 5 = 18.
    EXPECT_TRUE(dot.x >= 0 && dot.y >= 0 && dot.x + dot.width <= 18 && dot.y + dot.height <= 18);
}

// Choosing a duration does its work in two steps. Storing the minutes, navigating and opening the
// window happen during the choice itself; the enable flow begins on the next turn of the loop.
TEST_F(StatusBar, StartingCleaningModeStoresTheMinutesShowsTweaksAndStartsTheEnableFlow) {
    start();
    sim.application->setVisible("main", false);
    ASSERT_TRUE(choose({"Cleaning Mode", "Mulai 10 Menit"}));
    EXPECT_EQ(runtime->settings()->cleaningModeAutoExitMinutes.get(), 10);
    // The value is read back from the stored defaults as well as from the settings object, so a
    // choice kept only in memory would fail.
    EXPECT_EQ(sim.defaults->standard()->integer("cleaningMode.autoExitMinutes"), 10);
    EXPECT_EQ(pages, std::vector<SidebarDestination>{SidebarDestination::tweaks});
    EXPECT_EQ(windowOpened, 1);
    EXPECT_EQ(cleaningMode().state.get().kind(), FeatureState::Kind::inactive);  // the flow waits a turn
    turn();
    // Checks only that the state has left inactive. Which state it reaches first is left to the
    // flow.
    EXPECT_NE(cleaningMode().state.get().kind(), FeatureState::Kind::inactive);
}

TEST_F(StatusBar, AStartEntryWithAForeignRepresentedObjectDoesNothing) {
    start();
    // Both objects are of the wrong kind for a start entry: the text "10" and an empty object.
    // Each is passed directly to perform(), since the menu itself never holds such an entry.
    for (const platform::RepresentedObject& object :
         {platform::RepresentedObject(std::string("10")), platform::RepresentedObject()}) {
        platform::StatusMenuEntry entry;
        entry.action = "startCleaningMode:";
        entry.representedObject = object;
        controller().perform(entry);
    }
    platform::StatusMenuEntry unlisted;
    unlisted.action = "startCleaningMode:";
    // 7 has the right type but is not among the offered 1, 2, 3, 5, 10 and 15 minutes.
    unlisted.representedObject = std::int64_t{7};
    controller().perform(unlisted);  // not a stored choice, but the mode still starts
    turn();
    // The unlisted 7 was not stored, so the default stands. The single page below comes from that
    // same entry; the two foreign objects before it must have added none, or the list would be
    // longer.
    EXPECT_EQ(runtime->settings()->cleaningModeAutoExitMinutes.get(), AppSettings::defaultAutoExitMinutes);
    EXPECT_EQ(pages, std::vector<SidebarDestination>{SidebarDestination::tweaks});

    platform::StatusMenuEntry finder;
    finder.action = "performFinderAction:";
    // A string is the right type for a Finder action, but this name matches no action. It ends
    // without a message, so an unknown name is not reported to the user.
    finder.representedObject = std::string("formatDisk");
    controller().perform(finder);
    EXPECT_FALSE(runtime->settings()->operationMessage.get().has_value());
}

TEST_F(StatusBar, TheClipboardSubmenuCountsTheHistoryAndOffersClearingOnlyWithEntries) {
    start();
    auto& utilities = *runtime->utilities();
    EXPECT_EQ(entryTitles(submenu("Clipboard")), (Titles{"Clipboard History…", "Aktifkan Clipboard History",
                                                         "-", "Auto Clear Clipboard", "Clear Clipboard"}));
    // The count and the switch are set on the view model directly, without any real clipboard
    // entries. With 3 entries the first title carries the number and "Clear History" appears; with
    // none, both are absent.
    utilities.clipboardHistoryCount = 3;
    utilities.clipboardHistoryEnabled = true;
    const StatusMenu menu = submenu("Clipboard");
    EXPECT_EQ(entryTitles(menu), (Titles{"Clipboard History (3)…", "Pause Clipboard History", "Clear History",
                                         "-", "Auto Clear Clipboard", "Clear Clipboard"}));
    // Indexes follow the title list above, separator included: 1 is the pause entry and 4 is "Auto
    // Clear Clipboard". The check mark shows that history is on even though the title offers to
    // pause it.
    EXPECT_TRUE(menu[1].checked);
    EXPECT_EQ(menu[1].symbol, "pause.circle");
    EXPECT_FALSE(menu[4].checked);

    ASSERT_TRUE(choose({"Clipboard", "Clipboard History (3)…"}));
    EXPECT_EQ(clipboardPanelShown, 1);
    utilities.onShowClipboardHistory();  // the global shortcut's way in
    EXPECT_EQ(clipboardPanelShown, 2);
}

TEST_F(StatusBar, ScreenEntriesCarryTheirCaptureTagsAndTheRestHaveNone) {
    start();
    const StatusMenu screen = submenu("Screen");
    EXPECT_EQ(entryTitles(screen), (Titles{"Capture Area", "Capture Window", "Capture Full Screen", "-",
                                           "Show Desktop", "Start Screen Saver", "Sleep Displays"}));
    EXPECT_EQ(screen[0].tag, 0);
    EXPECT_EQ(screen[1].tag, 1);
    EXPECT_EQ(screen[2].tag, 2);
    // Show Desktop has the same tag, 0, as Capture Area. The tag therefore means something only
    // together with the action "captureScreen:", and code must not tell entries apart by tag
    // alone.
    EXPECT_EQ(screen[4].tag, 0);
    EXPECT_EQ(screen[0].action, "captureScreen:");
    EXPECT_EQ(screen[4].action, "showDesktop");
    // The submenu ends with a line of information made as a disabled entry, so it shows up in the
    // titles but cannot be chosen.
    const StatusMenu finder = submenu("File Manager");
    EXPECT_EQ(finder.back().title, "Pemilih folder mendukung OneDrive dan folder jaringan yang di-mount");
    EXPECT_FALSE(finder.back().enabled);
    EXPECT_EQ(finder[2].representedObject, platform::RepresentedObject(std::string("newTextFile")));
}

TEST_F(StatusBar, StatusFiturShowsOnlyActiveTweaksAsOnAndTogglesLaunchAtLogin) {
    start();
    // One feature is put in each of three states: active, activating and requesting permission.
    // Only the active one may read ON, so a feature that is still on its way or waiting for the
    // user is shown as OFF.
    runtime->smoothScrollingFeature()->viewModel()->state = FeatureState::active;
    runtime->reverseScrollFeature()->viewModel()->state = FeatureState::activating;
    runtime->finderBackspaceFeature()->viewModel()->state = FeatureState::requestingPermission;
    const StatusMenu status = submenu("Status Fitur");
    EXPECT_EQ(entryTitles(status),
              (Titles{"Delete Key to Trash: OFF", "File Manager Cut & Paste: OFF",
                      "Open Files with Return: OFF", "Fine Volume & Brightness: OFF", "Smooth Scrolling: ON",
                      "Reverse Scroll: OFF", "Keep Awake: OFF", "Launch at Login"}));
    EXPECT_EQ(status[4].symbol, "checkmark.circle.fill");
    EXPECT_EQ(status[5].symbol, "circle");
    // The first seven lines only report, so they are disabled. The eighth, at index 7, is a real
    // switch with a check mark.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_FALSE(status[i].enabled) << status[i].title;
    EXPECT_FALSE(status[7].checked);

    ASSERT_TRUE(choose({"Status Fitur", "Launch at Login"}));
    EXPECT_TRUE(runtime->settings()->launchAtLogin.get());
    EXPECT_TRUE(findEntry(open(), {"Status Fitur", "Launch at Login"})->checked);
}

TEST_F(StatusBar, MenuBarAccessGroupsItemsByApplicationInTheLocalesOrder) {
    start();
    // The icon is registered for process 20 and identifier "b1", which is the item titled "Audio"
    // below. No other item has an icon.
    sim.menuExtrasHost->setIcon(20, "b1", platform::MenuExtraIcon{"network-wired", 0, 0, {}});
    // The items arrive in neither name nor position order. By byte value "Bravo" would come first,
    // as capitals sort before small letters; the expected alpha, Bravo, zeta ignores case. An
    // application with one item becomes a direct entry, while Bravo with two becomes a submenu.
    runtime->menuBarAccessFeature()->viewModel()->items = std::vector<MenuBarAccessItem>{
        accessItem("zeta", "Zeta", "zeta", 10), accessItem("b2", "Wi-Fi", "Bravo", 20, 5.0),
        accessItem("b1", "Audio", "Bravo", 20, 9.0), accessItem("alpha", "Alpha", "alpha", 30)};
    const StatusMenu menu = submenu("Panel Access");
    EXPECT_EQ(entryTitles(menu), (Titles{"alpha", "Bravo", "zeta", "-", "Cari Semua…", "Segarkan Daftar"}));
    EXPECT_EQ(menu[0].action, "openMenuBarAccessItem:");
    EXPECT_EQ(menu[0].representedObject, platform::RepresentedObject(std::string("alpha")));
    EXPECT_FALSE(menu[0].image.has_value());
    ASSERT_TRUE(menu[1].submenu.has_value());
    // Sorted by title and not by position: Wi-Fi at 5.0 lies before Audio at 9.0 and also comes
    // first in the list, yet Audio is shown first. That makes "b1", the item with the icon, the
    // group's first.
    EXPECT_EQ(entryTitles(*menu[1].submenu), (Titles{"Audio", "Wi-Fi"}));
    // The group shows its first item's icon.
    ASSERT_TRUE(menu[1].image.has_value());
    EXPECT_EQ(menu[1].image->themeName, "network-wired");
    // The lookup table holds all four items, including the two that sit inside the Bravo group, so
    // a nested entry can be resolved by its identifier like a direct one.
    EXPECT_EQ(controller().menuBarAccessItemsByID().size(), 4u);
}

TEST_F(StatusBar, MenuBarAccessPlaceholdersSayWhyTheListIsEmpty) {
    start();
    auto& viewModel = *runtime->menuBarAccessFeature()->viewModel();
    // Reopens the menu on each call, so two calls in a row may see different placeholders if the
    // state changed between them. It relies on the submenu being present, since front() on an
    // empty one is undefined.
    const auto first = [this] { return submenu("Panel Access").front(); };
    sim.accessibility->setProcessTrusted(false);
    EXPECT_EQ(first().title, "Accessibility belum aktif");
    EXPECT_FALSE(first().enabled);
    EXPECT_EQ(entryTitles(submenu("Panel Access")),
              (Titles{"Accessibility belum aktif", "-", "Cari Semua…", "Segarkan Daftar"}));
    // The missing permission is reported before anything else. Once it is granted, the loading
    // flag, set by hand here, decides the text.
    sim.accessibility->setProcessTrusted(true);
    viewModel.isLoading = true;
    EXPECT_EQ(first().title, "Memuat ikon aplikasi…");
    // The opening started a scan; once it found nothing, the next opening says so.
    ASSERT_TRUE(viewModel.hasLoadTask());
    // Bounded at 10 s of the loop's clock, so a scan that never finishes fails the assertion
    // instead of hanging the test.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !viewModel.hasLoadTask(); }, 10s));
    EXPECT_TRUE(viewModel.items.get().empty());
    EXPECT_EQ(first().title, "Belum ada aplikasi pihak ketiga");
}

// Choosing an entry of this submenu only schedules the action, 120 ms later. Both the search panel
// and a single item are checked at the edge: nothing at 119 ms, started at 120 ms.
TEST_F(StatusBar, MenuBarAccessEntriesWaitForTheMenuToClose) {
    start();
    auto& viewModel = *runtime->menuBarAccessFeature()->viewModel();
    viewModel.items = std::vector<MenuBarAccessItem>{accessItem("one", "One", "One", 10)};
    int presented = 0;
    viewModel.onPresent = [&] { ++presented; };

    ASSERT_TRUE(choose({"Panel Access", "Cari Semua…"}));
    sim.mainLoop->advance(119ms);
    EXPECT_EQ(presented, 0);
    sim.mainLoop->advance(1ms);
    // The delay is over at 119 + 1 = 120 ms; one further turn is run before the count is read, for
    // work the timer itself put on the loop.
    turn();
    EXPECT_EQ(presented, 1);

    // The panel's scan ends with the list it found; this item is there at the next opening.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !viewModel.hasLoadTask(); }, 10s));
    // Assigned only after the scan has ended. Set any earlier, the scan's result would replace it
    // and the entry "One" could be missing from the next menu.
    viewModel.items = std::vector<MenuBarAccessItem>{accessItem("one", "One", "One", 10)};
    ASSERT_TRUE(choose({"Panel Access", "One"}));
    sim.mainLoop->advance(119ms);
    EXPECT_FALSE(viewModel.hasOpenTask());
    sim.mainLoop->advance(1ms);
    // By now the open may still be running, may have noted which item it opens, or may already
    // have failed with a message. Any of the three proves that it was started.
    EXPECT_TRUE(viewModel.hasOpenTask() || viewModel.openingItemID.get().has_value() ||
                viewModel.message.get().has_value());

    // An entry whose item left the list does nothing.
    platform::StatusMenuEntry gone;
    gone.action = "openMenuBarAccessItem:";
    gone.representedObject = std::string("gone");
    // Lets the earlier open finish and then clears its message, so that a task or message found
    // below can only come from the entry that is gone.
    sim.mainLoop->runUntil([&] { return !viewModel.hasOpenTask(); }, 10s);
    viewModel.message = std::nullopt;
    controller().perform(gone);
    // 200 ms is well past the 120 ms delay, so an action that had been scheduled would have run by
    // now.
    sim.mainLoop->advance(200ms);
    EXPECT_FALSE(viewModel.hasOpenTask());
    EXPECT_FALSE(viewModel.message.get().has_value());

    // Refreshing the list needs the permission: without it nothing, not even the missing
    // permission's message, happens.
    sim.accessibility->setProcessTrusted(false);
    viewModel.message = std::nullopt;
    ASSERT_TRUE(choose({"Panel Access", "Segarkan Daftar"}));
    EXPECT_FALSE(viewModel.message.get().has_value());
    EXPECT_NE(viewModel.state.get().kind(), FeatureState::Kind::requestingPermission);
}

TEST_F(StatusBar, TheOptimizerSubmenuFollowsTheViewModelAndScanNowOpensTheOptimizerPage) {
    start();
    auto& optimizer = *runtime->optimizer();
    EXPECT_EQ(entryTitles(submenu("Optimizer")), (Titles{"Scan Now", "Buka Optimizer…"}));
    // The phase is set by hand to show that the submenu is built from it at each opening: scanning
    // disables "Scan Now", idle enables it again. The last result adds a separator and a disabled
    // line at index 3.
    optimizer.phase = optimizer::OptimizerPhase::scanning;
    EXPECT_FALSE(submenu("Optimizer").front().enabled);
    optimizer.phase = optimizer::OptimizerPhase::idle;
    optimizer.resultText = std::string("120 MB dibersihin.");
    const StatusMenu menu = submenu("Optimizer");
    EXPECT_EQ(entryTitles(menu),
              (Titles{"Scan Now", "Buka Optimizer…", "-", "Hasil terakhir: 120 MB dibersihin."}));
    EXPECT_TRUE(menu[0].enabled);
    EXPECT_FALSE(menu[3].enabled);

    sim.application->setVisible("main", false);
    ASSERT_TRUE(choose({"Optimizer", "Scan Now"}));
    EXPECT_EQ(pages, std::vector<SidebarDestination>{SidebarDestination::optimizer});
    EXPECT_EQ(windowOpened, 1);
    EXPECT_TRUE(optimizer.isPresented.get());
    // The scan has begun by the time choose() returns, before any turn of the loop.
    EXPECT_TRUE(optimizer.isBusy());
    // A change of the optimizer redraws the icon one turn later.
    const int updates = item()->imageUpdates();
    turn();
    EXPECT_GT(item()->imageUpdates(), updates);
    // Runs the loop until the scan is over, for at most 120 s of its clock, so the test does not
    // end in the middle of one. The outcome is not checked.
    sim.mainLoop->runUntil([&] { return !optimizer.isBusy(); }, 120s);
}

TEST_F(StatusBar, SettingsAndCheckForUpdatesOpenTheSettingsPageAndOnlyTheSecondChecks) {
    // A release channel that finds nothing newer; its answer arrives only when the loop runs.
    struct NoNewerRelease : UpdateChecking {
        UpdateCheckResult check(const std::string&, const UpdateCancellation&) override {
            return UpdateCheckResult::current();
        }
        std::filesystem::path prepare(const AvailableUpdate&, const UpdateProgress&,
                                      const UpdateCancellation&) override {
            return {};
        }
    };
    // Replaces the runtime from SetUp with one that uses the stub release channel. The navigation
    // observer belongs to the host and carries on; the clipboard panel's callback was given to the
    // old runtime and is not connected to this one.
    runtime = AppRuntime::make(sim.host(), nullptr, std::nullopt, std::make_shared<NoNewerRelease>());
    start();
    ASSERT_TRUE(choose({"Settings…"}));
    EXPECT_FALSE(runtime->updatePresentation()->isPresented.get());
    ASSERT_TRUE(choose({"Check for Updates…"}));
    EXPECT_EQ(pages,
              (std::vector<SidebarDestination>{SidebarDestination::settings, SidebarDestination::settings}));
    // The opener is called for each choice, even though the first call has already made the main
    // window visible.
    EXPECT_EQ(windowOpened, 2);
    EXPECT_TRUE(runtime->updatePresentation()->isPresented.get());
    // Still true because the loop has not run since the choice, so the stub's answer has not been
    // delivered. Advancing the loop before this line would break the check.
    EXPECT_TRUE(runtime->settings()->isUpdating.get());
}

TEST_F(StatusBar, AboutQuitAndOpenNeedNoPage) {
    start();
    // Taken after start(), so only the activation caused by the About entry is counted.
    const int activations = sim.application->activations();
    // Set after the runtime was made and started, so the panel's text must take the version when
    // the entry is chosen, not once at launch.
    sim.appInfo->setInfo("CFBundleShortVersionString", "2.1.0");
    ASSERT_TRUE(choose({"About Velmo"}));
    EXPECT_EQ(sim.application->aboutPanels(), std::vector<std::string>{"Velmo 2.1.0"});
    EXPECT_EQ(sim.application->activations(), activations + 1);
    ASSERT_TRUE(choose({"Buka Velmo"}));
    // Opening the window is separate from navigating: the opener ran once, while pages stays
    // empty, so the window keeps whatever page it had.
    EXPECT_EQ(windowOpened, 1);
    EXPECT_TRUE(pages.empty());
    ASSERT_TRUE(choose({"Keluar dari Velmo"}));
    EXPECT_TRUE(sim.application->isTerminated());
}

// Every entry of the utilities' submenus in menu order (separators and notes aside), its selector and
// what choosing it does, each on a fresh runtime: the desktop is laid out so that every utility call
// leaves a trace of its own.
TEST(StatusBarUtilities, EachEntryReachesItsOwnUtility) {
    // A prepared desktop for one utility entry. The constructor lays out files, windows and sound
    // devices first and only then makes and starts the runtime, so the runtime sees them from the
    // beginning. As in the fixture, the home outlives the host and the host outlives the runtime.
    struct Desktop {
        testkit::TempDir home;
        platform::sim::SimHost sim{home.path()};
        std::shared_ptr<AppRuntime> runtime;
        int panelShown = 0;
        std::shared_ptr<platform::sim::SimAccessibilityElement> front, other;
        std::filesystem::path folder = home / "Dokumen";

        Desktop() {
            // The program's templates beside it, a folder to create in, two applications with windows,
            // two sound devices.
            sim.appInfo->setProgramPath(home / "bin/velmo");
            // The templates lie in share/velmo next to the bin directory of the program path set
            // above. The Word, Excel and PowerPoint entries create their files with these in
            // place.
            for (const char* name : {"Blank.docx", "Blank.xlsx", "Blank.pptx"})
                testkit::writeFile(home / "share/velmo" / name, "template");
            std::filesystem::create_directories(folder);
            // Answers the next folder panel with this folder. It is where created() looks for the
            // new file.
            sim.filePanels->chooseNext({folder});
            sim.accessibility->setProcessTrusted(true);
            sim.permissions->setGranted(platform::Permission::accessibility, true);
            std::vector<platform::RunningApplication> running(2);
            running[0].processIdentifier = 10;
            running[1].processIdentifier = 20;
            sim.workspace->setRunningApplications(running);
            // Process 10 is the active application, so its window, front, is the one that
            // "Minimize All Except Active" and "Isolate Active Window" must spare.
            sim.workspace->setFrontmostApplication(running[0]);
            front = window(10, {0, 0});
            other = window(20, {3000, 2000});
            sim.audioDevices->table[1] = {"Speakers", 2, true, false, true};
            sim.audioDevices->table[2] = {"Headphones", 2, true, false, true};
            // Output starts on device 1, Speakers, so cycling once has to end on device 2, which
            // is why the expected line names Headphones.
            sim.audioDevices->defaultOutput = 1;
            sim.audioDevices->defaultInput = 1;
            runtime = AppRuntime::make(sim.host());
            runtime->connectClipboardHistoryPanel([this] { ++panelShown; });
            runtime->start();
        }
        // Makes a standard, unminimized 400 × 300 window at the given place and installs it as the
        // only window of that process, replacing any list set before.
        std::shared_ptr<platform::sim::SimAccessibilityElement> window(int pid,
                                                                       platform::AccessibilityPoint at) {
            auto made = sim.accessibility->makeElement();
            made->set("AXPosition", at);
            made->set("AXSize", platform::AccessibilitySize{400, 300});
            made->set("AXMinimized", false);
            made->set("AXSubrole", std::string("AXStandardWindow"));
            sim.accessibility->application(pid)->set("AXWindows", platform::AccessibilityElementList{made});
            return made;
        }
        // A missing attribute or one that is not a bool counts as not minimized.
        static bool minimized(const std::shared_ptr<platform::sim::SimAccessibilityElement>& window) {
            const auto value = window->copyAttributeValue("AXMinimized");
            const auto* flag = value.as<bool>();
            return flag && *flag;
        }
        // A process that is not in the list counts as not hidden, so a test of "not hidden" does
        // not prove that the application is still running.
        bool hidden(int pid) const {
            for (const auto& application : sim.workspace->runningApplications())
                if (application.processIdentifier == pid) return application.isHidden;
            return false;
        }
        std::optional<std::string> line() const { return runtime->settings()->operationMessage.get(); }
        bool created(const char* name) const { return std::filesystem::exists(folder / name); }
        std::vector<std::vector<std::string>> ran(const std::string& tool) const {
            return sim.processes->argumentsOf(tool);
        }
        // The capture tool's last call, without the file's name.
        std::vector<std::string> captureOptions() const {
            // "(none)" keeps "never called" apart from "called without options". Capture Full
            // Screen expects an empty option list, and that must not already hold before the tool
            // has run.
            auto calls = ran("/usr/bin/scrot");
            if (calls.empty()) return {"(none)"};
            // Drops the last argument, the file's name, which leaves for example "-s" and "-b" for
            // a window. A call must have at least one argument for this.
            calls.back().pop_back();
            return calls.back();
        }
    };
    using Effect = std::function<bool(Desktop&)>;
    // Makes an effect that is true once the operation message equals the text exactly. While there
    // is no message the comparison is false, so the loop keeps waiting.
    const auto says = [](std::string text) {
        return Effect([text](Desktop& d) { return d.line() == text; });
    };
    const auto createsFile = [](const char* name) {
        return Effect([name](Desktop& d) { return d.created(name); });
    };
    // The order of the rows matters: within each submenu they are compared with the menu as a
    // sequence. An effect is a condition polled until it is true, so it must be false on a fresh
    // desktop; otherwise an entry that does nothing would pass.
    const struct Entry {
        std::vector<std::string> path;
        std::string selector;
        Effect effect;
    } entries[] = {
        {{"File Manager", "Show / Hide Hidden Files"},
         "performFinderAction:",
         says("Tampilan hidden files di file manager udah diubah.")},
        {{"File Manager", "New Text File"}, "performFinderAction:", createsFile("Untitled.txt")},
        {{"File Manager", "New Markdown File"}, "performFinderAction:", createsFile("Untitled.md")},
        {{"File Manager", "New Word Document"}, "performFinderAction:", createsFile("Untitled.docx")},
        {{"File Manager", "New Excel Spreadsheet"}, "performFinderAction:", createsFile("Untitled.xlsx")},
        {{"File Manager", "New PowerPoint Presentation"},
         "performFinderAction:",
         createsFile("Untitled.pptx")},
        {{"File Manager", "Open in Terminal"},
         "performFinderAction:",
         // The folder panel, then the terminal (which this desktop may lack): a line either way.
         [](Desktop& d) {
             // Exactly one panel, with this title, and then some message. The message's text is
             // left open because the outcome depends on whether a terminal is found.
             const auto& runs = d.sim.filePanels->runs();
             return runs.size() == 1 && runs[0].title == "Pilih folder" && d.line().has_value();
         }},
        {{"File Manager", "Close All File Manager Windows"},
         "closeAllFinderWindows",
         says("File manager lagi nggak jalan.")},
        {{"Clipboard", "Clipboard History…"},
         "showClipboardHistory",
         [](Desktop& d) { return d.panelShown == 1; }},
        {{"Clipboard", "Aktifkan Clipboard History"},
         "toggleClipboardHistory",
         [](Desktop& d) { return d.runtime->utilities()->clipboardHistoryEnabled.get(); }},
        {{"Clipboard", "Auto Clear Clipboard"},
         "toggleAutoClearClipboard",
         [](Desktop& d) { return d.runtime->utilities()->autoClearClipboard.get(); }},
        {{"Clipboard", "Clear Clipboard"}, "clearClipboard", says("Clipboard udah dikosongin.")},
        {{"Screen", "Capture Area"},
         "captureScreen:",
         [](Desktop& d) { return d.captureOptions() == std::vector<std::string>{"-s"}; }},
        {{"Screen", "Capture Window"},
         "captureScreen:",
         [](Desktop& d) {
             return d.captureOptions() == std::vector<std::string>{"-s", "-b"};
         }},
        {{"Screen", "Capture Full Screen"},
         "captureScreen:",
         [](Desktop& d) { return d.captureOptions().empty(); }},
        {{"Screen", "Show Desktop"},
         "showDesktop",
         [](Desktop& d) { return d.sim.showDesktop->toggleCount() == 1; }},
        {{"Screen", "Start Screen Saver"},
         "startScreenSaver",
         [](Desktop& d) { return d.sim.screenSaver->startCount() == 1; }},
        {{"Screen", "Sleep Displays"},
         "sleepDisplays",
         [](Desktop& d) {
             // The whole list of calls is compared, so the tool must have been run exactly once,
             // with these three arguments in this order.
             return d.ran("/usr/bin/xset") == std::vector<std::vector<std::string>>{{"dpms", "force", "off"}};
         }},
        {{"Color Picker"}, "pickColor", [](Desktop& d) { return d.sim.colorSampler->showCount() == 1; }},
        {{"Windows", "Center All Windows"},
         "centerAllWindows",
         says("Semua window udah dibalikin ke tengah.")},
        {{"Windows", "Minimize All"},
         "minimizeAllWindows",
         [](Desktop& d) { return Desktop::minimized(d.front) && Desktop::minimized(d.other); }},
        {{"Windows", "Minimize All Except Active"},
         "minimizeAllExceptActive",
         [](Desktop& d) { return !Desktop::minimized(d.front) && Desktop::minimized(d.other); }},
        {{"Windows", "Isolate Active Window"},
         "isolateWindow",
         [](Desktop& d) { return d.hidden(20) && !d.hidden(10); }},
        {{"Windows", "Undo Window Changes"},
         "undoWindowChanges",
         says("Belum ada perubahan window yang bisa dibatalin.")},
        {{"Audio", "Mute Sound"},
         "toggleSoundMute",
         [](Desktop& d) {
             // The microphone has to stay unmuted, so an entry wired to the wrong switch, or to
             // both, fails here. The row for the microphone checks the reverse.
             return d.runtime->utilities()->soundMuted.get() &&
                    !d.runtime->utilities()->microphoneMuted.get();
         }},
        {{"Audio", "Mute Microphone"},
         "toggleMicrophoneMute",
         [](Desktop& d) {
             return d.runtime->utilities()->microphoneMuted.get() &&
                    !d.runtime->utilities()->soundMuted.get();
         }},
        {{"Audio", "Cycle Audio Output"}, "cycleAudioOutput", says("Audio output sekarang: Headphones.")},
        {{"Keep Awake"},
         "toggleKeepAwake",
         [](Desktop& d) {
             // Opens the menu again because the check mark is part of the effect. Three things
             // must agree: the setting, the mark in the menu and exactly one power assertion held.
             const StatusMenu menu = d.sim.statusItems->openMenu();
             const auto* shown = findEntry(menu, {"Keep Awake"});
             return d.runtime->utilities()->keepAwake.get() && shown && shown->checked &&
                    d.sim.powerAssertions->held().size() == 1;
         }},
    };

    // The menus hold these entries and no others.
    Desktop look;
    const StatusMenu menu = look.sim.statusItems->openMenu();
    // Both maps go from a submenu's title to its pairs of title and selector in order, so one
    // comparison finds a missing entry, an extra one, a wrong selector and a changed order.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> expected, shown;
    // The two entries with a path of length one, Color Picker and Keep Awake, sit in the main menu
    // and are left out of this comparison. The loop below tries them like the rest.
    for (const auto& entry : entries)
        if (entry.path.size() == 2) expected[entry.path[0]].emplace_back(entry.path[1], entry.selector);
    // Visits only the submenus named in the table, so others such as Cleaning Mode or Optimizer
    // are not compared here.
    for (const auto& [submenu, listed] : expected) {
        const auto* holder = findEntry(menu, {submenu});
        ASSERT_TRUE(holder && holder->submenu) << submenu;
        // Disabled entries are skipped because notes are built that way, such as the last line of
        // File Manager. An action that was disabled by mistake would be skipped too and then be
        // missing from the comparison with expected.
        for (const auto& entry : *holder->submenu)
            if (!entry.isSeparator && entry.enabled) shown[submenu].emplace_back(entry.title, entry.action);
    }
    EXPECT_EQ(shown, expected);

    for (const auto& entry : entries) {
        Desktop desktop;
        const std::string what = entry.path.back();
        // A failed choice ends the whole test at this row, while an effect that does not appear is
        // reported below with the last message and the loop goes on to the next entry.
        ASSERT_TRUE(desktop.sim.statusItems->choose(entry.path)) << what;
        EXPECT_TRUE(
            desktop.sim.mainLoop->runUntil([&] { return entry.effect(desktop); }, std::chrono::seconds(10)))
            << what << ": " << desktop.line().value_or("(no line)");
    }
}

TEST_F(StatusBar, WithoutARuntimeTheMenuKeepsItsContentsAndEntriesDoNothing) {
    start();
    const auto installed = item();
    const StatusMenu before = installed->menu();
    // Keeps the controller alive while the runtime goes away, so its calls below run on a live
    // object whose runtime is gone.
    const auto controllerAlive = runtime->uiController();
    runtime.reset();
    ASSERT_NE(installed->handlers.menuWillOpen, nullptr);
    // Calls the handler directly, as the item would before opening. With no runtime to build from,
    // the old contents must remain instead of being emptied.
    installed->handlers.menuWillOpen();
    EXPECT_EQ(installed->menu(), before);
    controllerAlive->perform(*findEntry(before, {"Settings…"}));
    controllerAlive->reconcileBackgroundPresentation();
    EXPECT_TRUE(pages.empty());
}

// The taskbar entry: accessory only when running in the background, hiding the entry and the
// status item are all on, and neither a main window nor the Menu Bar Access panel shows.
TEST_F(StatusBar, TheAccessoryRuleAsOneTruthTable) {
    start();
    sim.application->addWindow({ApplicationUIController::kMenuBarAccessPanelWindow, false, false, true});
    struct Case {
        bool background, hide, icon, mainVisible, panelVisible, accessory;
    };
    // The first row is the one case that gives accessory. Each following row changes exactly one
    // of the five inputs, so a failing row names the condition that was not respected.
    const Case cases[] = {
        {true, true, true, false, false, true},   {false, true, true, false, false, false},
        {true, false, true, false, false, false}, {true, true, false, false, false, false},
        {true, true, true, true, false, false},   {true, true, true, false, true, false},
    };
    for (const auto& c : cases) {
        auto& settings = *runtime->settings();
        settings.setFlag(&AppSettings::runInBackground, c.background);
        settings.setFlag(&AppSettings::showMenuBarIcon, c.icon);
        settings.setFlag(&AppSettings::hideDockIconOnWindowClose, c.hide);
        // Put back to regular for every row, so an accessory policy left by the row before cannot
        // pass for the result of this one.
        sim.application->setActivationPolicy(ActivationPolicy::regular);
        sim.application->setVisible("main", c.mainVisible);
        sim.application->setVisible(ApplicationUIController::kMenuBarAccessPanelWindow, c.panelVisible);
        controller().handleWindowClosed();
        // On failure the five inputs are printed as digits in the order of the struct; the first
        // row reads 11100.
        EXPECT_EQ(sim.application->activationPolicy(),
                  c.accessory ? ActivationPolicy::accessory : ActivationPolicy::regular)
            << c.background << c.hide << c.icon << c.mainVisible << c.panelVisible;
    }
}

TEST_F(StatusBar, ClosingTheMainWindowHidesTheTaskbarEntryOneTurnLater) {
    start();
    sim.application->setVisible("main", true);
    ASSERT_TRUE(sim.application->hasVisibleMainWindow());
    // The notification says the window is about to close, so it is posted while the window still
    // counts as visible. Applying the rule at once would find a main window and keep the entry;
    // that is why the controller waits one turn. No setting is changed here, so the defaults must
    // allow the entry to hide.
    sim.notifications->post({std::string(platform::kWindowWillCloseNotification), std::string("main")});
    sim.application->setVisible("main", false);
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::regular);
    turn();
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::accessory);

    // Showing it again from the menu makes the application regular first.
    ASSERT_TRUE(choose({"Buka Velmo"}));
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::regular);
}

TEST_F(StatusBar, RefreshMakesTheApplicationRegularUnlessItHidesTheEntryWithNoWindow) {
    start();
    sim.application->setVisible("main", false);
    // Starts from the hidden state. With the default settings and no window showing, refresh()
    // must leave it as it is; once hiding is switched off, the same call has to bring the entry
    // back.
    sim.application->setActivationPolicy(ActivationPolicy::accessory);
    controller().refresh();
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::accessory);
    runtime->settings()->setHideDockIconOnWindowClose(false);
    controller().refresh();
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::regular);
    // Closing the window now leaves the entry in place.
    controller().handleWindowClosed();
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::regular);
}

TEST_F(StatusBar, ThePresenceSettingsOfTheMainWindowRefreshTheController) {
    start();
    // Unlike the tests that set the settings object and call refresh() themselves, these go
    // through the main window's actions, which must refresh the controller on their own.
    const auto actions = MainViewActions::make(runtime);
    actions.setShowMenuBarIcon(false);
    EXPECT_EQ(item(), nullptr);
    actions.setShowMenuBarIcon(true);
    EXPECT_NE(item(), nullptr);
    sim.application->setVisible("main", false);
    sim.application->setActivationPolicy(ActivationPolicy::accessory);
    actions.setRunInBackground(false);  // also switches hiding the entry off
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::regular);

    runtime->settings()->setShowMenuBarIcon(false);
    runtime->resetSettings();  // back to the defaults: the item shows again
    EXPECT_NE(item(), nullptr);
}

// The checks are seen through the taskbar-entry rule: a panel that went away unnoticed lets the entry
// hide only at the next check.
TEST_F(StatusBar, ReconciliationRunsAtItsLiteralTimesAndThenEveryFifteenSeconds) {
    start();
    sim.application->setVisible("main", false);
    // Resets the policy, advances by the step and reports whether a check hid the entry during it.
    // Steps add up from start(): 499 + 1 ms is 0.5 s, another 1499 + 1 ms makes 2.0 s, and the
    // last 15 s ends at 42.5 s. A step just short of a check must find the entry untouched.
    const auto hiddenAfter = [&](std::chrono::milliseconds step) {
        sim.application->setActivationPolicy(ActivationPolicy::regular);
        sim.mainLoop->advance(step);
        return sim.application->activationPolicy() == ActivationPolicy::accessory;
    };
    EXPECT_FALSE(hiddenAfter(499ms));
    EXPECT_TRUE(hiddenAfter(1ms));  // 0.5 s
    EXPECT_FALSE(hiddenAfter(1499ms));
    EXPECT_TRUE(hiddenAfter(1ms));     // 2.0 s
    EXPECT_TRUE(hiddenAfter(3500ms));  // 5.5 s
    EXPECT_FALSE(hiddenAfter(6999ms));
    EXPECT_TRUE(hiddenAfter(1ms));  // 12.5 s
    EXPECT_FALSE(hiddenAfter(14999ms));
    EXPECT_TRUE(hiddenAfter(1ms));  // 27.5 s
    EXPECT_TRUE(hiddenAfter(15s));
}

// The item follows the tray by itself: a check neither replaces it nor redraws it, with a tray or
// without one, and a tray that comes, goes and comes back gives the same item its picture.
TEST_F(StatusBar, ChecksLeaveTheItemAloneAndATrayThatComesLaterGetsItsPicture) {
    // Set before start(), so the item is created with no tray to show it. It is created all the
    // same, and counted once.
    sim.statusItems->trayAvailable = false;
    start();
    ASSERT_EQ(sim.statusItems->addedCount(), 1u);
    const auto installed = item();
    EXPECT_FALSE(installed->image().has_value());  // no button, no icon
    // 60 s covers seven checks, at 0.5, 2, 5.5, 12.5, 27.5, 42.5 and 57.5 s.
    sim.mainLoop->advance(60s);
    EXPECT_EQ(sim.statusItems->addedCount(), 1u) << "no tray: the checks kept making items";
    EXPECT_FALSE(installed->image().has_value());

    // The picture and tooltip arrive during this call, without a turn or a check in between.
    sim.statusItems->setTrayAvailable(true);
    EXPECT_EQ(installed->image(), MenuBarIconFactory::image(false));
    EXPECT_EQ(installed->toolTip(), "Velmo");
    const int images = installed->imageUpdates();
    const int menus = installed->menuUpdates();
    // Another 60 s brings four more checks, from 72.5 to 117.5 s. Both counters must stay exactly
    // as they were, and no second installation may be logged.
    sim.mainLoop->advance(60s);
    EXPECT_EQ(installed->imageUpdates(), images) << "a quiet check redrew the icon";
    EXPECT_EQ(installed->menuUpdates(), menus) << "a quiet check rebuilt the menu";
    EXPECT_EQ(sim.log->messages("ApplicationUI"), (std::vector<std::string>{"Menu bar item installed"}));

    sim.statusItems->setTrayAvailable(false);
    sim.mainLoop->advance(30s);
    sim.statusItems->setTrayAvailable(true);
    EXPECT_EQ(sim.statusItems->addedCount(), 1u);
    // Exactly one picture more for the tray's return; the two checks that ran while it was away
    // added none.
    EXPECT_EQ(installed->imageUpdates(), images + 1);
    EXPECT_TRUE(installed->isVisible());
}

TEST_F(StatusBar, ReconciliationHidesTheEntryOnceThePanelIsGone) {
    start();
    sim.application->addWindow({ApplicationUIController::kMenuBarAccessPanelWindow, true, false, true});
    sim.application->setVisible("main", false);
    // The panel still shows, so this close leaves the entry in place. When the panel then
    // disappears no handler is called, and the entry hides only because the clock reaches the
    // first check at 0.5 s.
    controller().handleWindowClosed();
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::regular);
    sim.application->setVisible(ApplicationUIController::kMenuBarAccessPanelWindow, false);
    sim.mainLoop->advance(500ms);
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::accessory);
}

TEST_F(StatusBar, ASecondStartReschedulesButObservesOnce) {
    start();
    // Takes the clock to 2.0 s. On the old schedule the next check would come at 5.5 s.
    sim.mainLoop->advance(2s);  // two checks done
    runtime->start();
    EXPECT_EQ(controller().startCount(), 2);
    EXPECT_EQ(sim.notifications->observerCount(platform::kWindowWillCloseNotification), 1u);
    EXPECT_EQ(sim.statusItems->addedCount(), 1u);
    // One set of observations: one change redraws once.
    const int updates = item()->imageUpdates();
    runtime->utilities()->keepAwakeMinutes = 30;
    turn();
    // Exactly one more redraw: the count is compared for equality because a second set of
    // observers would be expected to show up as additional updates.
    EXPECT_EQ(item()->imageUpdates(), updates + 1);
    // The schedule began again: its first check is 0.5 s after the second start.
    sim.application->setVisible("main", false);
    turn();
    sim.application->setActivationPolicy(ActivationPolicy::regular);
    sim.mainLoop->advance(499ms);
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::regular);
    // This is 2.5 s on the clock, 0.5 s after the second start. The old schedule had nothing due
    // before 5.5 s, so the check that hides the entry here belongs to the new one.
    sim.mainLoop->advance(1ms);
    EXPECT_EQ(sim.application->activationPolicy(), ActivationPolicy::accessory);
}

TEST_F(StatusBar, ARequestBeforeTheWindowExistsOpensItWhenTheOpenerArrives) {
    // Starts the runtime alone, without an opener, so the request from the menu cannot be carried
    // out yet and is remembered as pending.
    runtime->start();
    ASSERT_TRUE(choose({"Settings…"}));
    EXPECT_TRUE(controller().pendingMainWindowRequest);
    // Hands over the opener, which must run once for the remembered request and clear it; left
    // set, the flag could open the window again later.
    start();
    EXPECT_EQ(windowOpened, 1);
    EXPECT_FALSE(controller().pendingMainWindowRequest);
}

// Where no status item shows, closing the last window leaves the program running with no door in
// sight: it tells once, by notification, where it is, how to open it again and how to quit.
TEST(StatusBarRunningOn, ClosingTheLastWindowWithoutAShownItemTellsOnceHowToReachVelmo) {
    // A null told means that no notice is expected. The first row has a shown item; the last two
    // need no notice because the program does not run in the background or because its panel is
    // still visible. The remaining two use different texts, one for a missing tray and one for the
    // icon switched off.
    const struct Case {
        const char* what;
        bool tray, icon, background, panelVisible;
        const char* told;
    } cases[] = {
        {"a tray shows the item", true, true, true, false, nullptr},
        {"no tray host", false, true, true, false, ApplicationUIController::kRunningOnWithoutTrayText},
        {"the icon switched off", true, false, true, false,
         ApplicationUIController::kRunningOnWithoutIconText},
        {"not running in the background", false, true, false, false, nullptr},
        {"the panel still shows", false, true, true, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir home;
        platform::sim::SimHost sim{home.path()};
        sim.statusItems->trayAvailable = c.tray;
        sim.application->addWindow({"main", true});
        sim.application->addWindow(
            {ApplicationUIController::kMenuBarAccessPanelWindow, c.panelVisible, false, true});
        const auto runtime = AppRuntime::make(sim.host());
        runtime->settings()->setRunInBackground(c.background);
        runtime->settings()->setShowMenuBarIcon(c.icon);
        runtime->start();
        // Follows the order of a real close: the announcement first, then the window gone, then
        // one turn in which the controller looks at what is left.
        const auto close = [&] {
            sim.notifications->post(
                {std::string(platform::kWindowWillCloseNotification), std::string("main")});
            sim.application->setVisible("main", false);
            sim.mainLoop->advance(0ms);
        };
        close();
        std::vector<platform::DesktopNotice> expected;
        if (c.told) expected.push_back({ApplicationUIController::kRunningOnTitle, c.told, false});
        EXPECT_EQ(sim.desktopNotifications->notices(), expected);
        // Shown and closed again: told once.
        sim.application->setVisible("main", true);
        close();
        EXPECT_EQ(sim.desktopNotifications->notices(), expected);
    }
}

// A notice no service took is not counted as told: the next close tells again.
TEST_F(StatusBar, ANoticeNoServiceTookIsToldAtTheNextClose) {
    sim.statusItems->trayAvailable = false;
    start();
    // Made unavailable after start(), so the first close has something to tell but nobody to take
    // it.
    sim.desktopNotifications->setAvailable(false);
    const auto close = [&] {
        sim.application->setVisible("main", true);
        sim.notifications->post({std::string(platform::kWindowWillCloseNotification), std::string("main")});
        sim.application->setVisible("main", false);
        sim.mainLoop->advance(0ms);
    };
    close();
    EXPECT_FALSE(controller().hasToldRunningOn());
    sim.desktopNotifications->setAvailable(true);
    close();
    EXPECT_TRUE(controller().hasToldRunningOn());
    // One notice after two closes: the first attempt left nothing behind, and only the second was
    // delivered.
    EXPECT_EQ(sim.desktopNotifications->notices().size(), 1u);
}

// A Wayland session (here GNOME's portal under another compositor: no screenshots for programs)
// keeps every entry in place, but what it cannot run is disabled and its submenu ends with why.
TEST(StatusBarWayland, WhatTheSessionCannotRunIsLockedWithItsReason) {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    // The session is chosen before the runtime is made, so the services find it when they are set
    // up.
    sim.playWaylandSession(false);
    sim.application->addWindow({"main", true});
    const auto runtime = AppRuntime::make(sim.host());
    runtime->start();
    // Dereferences the optional reason, so this session must supply one. The same text is expected
    // both as the submenu's note and later as the operation message.
    const std::string modeReason = *runtime->cleaningModeFeature()->viewModel()->unavailableText();
    const std::string windowsReason = WindowService::kSessionUnavailableText;
    const StatusMenu menu = sim.statusItems->openMenu();
    // Dereferences without a check, so it may be used only for titles known to be in the menu and
    // to have a submenu. It reads the menu opened above and does not reopen it.
    const auto submenu = [&](const std::string& title) { return *findEntry(menu, {title})->submenu; };
    const auto enabledTitles = [](const StatusMenu& entries) {
        Titles titles;
        for (const auto& e : entries)
            if (!e.isSeparator && e.enabled) titles.push_back(e.title);
        return titles;
    };
    const auto notes = [](const StatusMenu& entries) {
        Titles titles;
        // Searches from the end for the last separator. The base() of that reverse iterator points
        // to the entry just after it, so the loop collects exactly the trailing notes. Without a
        // separator it would start at the beginning and return every title.
        const auto last =
            std::find_if(entries.rbegin(), entries.rend(), [](const auto& e) { return e.isSeparator; });
        for (auto it = last.base(); it != entries.end(); ++it) titles.push_back(it->title);
        return titles;
    };

    EXPECT_EQ(enabledTitles(submenu("Cleaning Mode")), Titles{});
    EXPECT_EQ(notes(submenu("Cleaning Mode")), Titles{modeReason});
    // The screen saver is the one entry here that the session can still run. The three notes below
    // explain the others: one for the captures, one for Show Desktop and one for sleeping the
    // displays.
    EXPECT_EQ(enabledTitles(submenu("Screen")), Titles{"Start Screen Saver"});
    EXPECT_EQ(notes(submenu("Screen")),
              (Titles{ScreenCaptureService::kSessionUnavailableText, ScreenService::kShowDesktopSessionText,
                      UtilityViewModel::kDisplaySleepSessionText}));
    EXPECT_EQ(enabledTitles(submenu("Windows")), Titles{});
    EXPECT_EQ(notes(submenu("Windows")), Titles{windowsReason});
    EXPECT_FALSE(findEntry(menu, {"File Manager", "Close All File Manager Windows"})->enabled);
    EXPECT_EQ(notes(submenu("File Manager")), Titles{windowsReason});
    // The lock is set per entry, not per submenu: creating a file needs no access to windows, so
    // it stays available beside the disabled window entry.
    EXPECT_TRUE(findEntry(menu, {"File Manager", "New Text File"})->enabled);

    // A choice from a menu shown before cannot start the mode: nothing is stored, the reason comes up.
    EXPECT_FALSE(sim.statusItems->choose({"Cleaning Mode", "Mulai 10 Menit"}));
    // choose() refuses a disabled entry, so perform() is called directly to reach the controller's
    // own check. That check must come before the minutes are stored, as the default values below
    // show.
    runtime->uiController()->perform(*findEntry(menu, {"Cleaning Mode", "Mulai 10 Menit"}));
    sim.mainLoop->advance(1s);
    EXPECT_EQ(runtime->settings()->cleaningModeAutoExitMinutes.get(), AppSettings::defaultAutoExitMinutes);
    EXPECT_EQ(sim.defaults->standard()->integer(AppSettings::Keys::cleaningModeAutoExitMinutes),
              AppSettings::defaultAutoExitMinutes);
    EXPECT_EQ(runtime->settings()->operationMessage.get(), modeReason);
    EXPECT_TRUE(runtime->settings()->operationFailed.get());
    EXPECT_EQ(runtime->cleaningModeFeature()->viewModel()->state.get().kind(), FeatureState::Kind::inactive);
}
