// Menu Bar Access on the real status items of other programs: Qt tray icons registered with a tray host
// on a private session bus, under a private X server. The service runs its workers for real; its
// outcomes arrive on the simulated main loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>
#include <atomic>
#include <chrono>

#include "platform/linux/ExtrasMenuBarAccessibility.h"
#include "platform/linux/LinuxAccessibility.h"
#include "platform/linux/LinuxMenuExtrasHost.h"
#include "platform/linux/StatusNotifierExtras.h"
#include "platform/sim/SimMainLoop.h"
#include "testkit/ChildProcess.h"
#include "testkit/QtApp.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/StatusNotifierWatcher.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "utilities/menu_bar_access/MenuBarAccessService.h"
#include "utilities/menu_bar_access/MenuBarAccessViewModel.h"

// Last: Xlib's macros must not meet Qt's headers.
#include <X11/Xlib.h>

using namespace velmo;
using namespace std::chrono_literals;
namespace linux_impl = platform::linux_impl;

namespace {

// A tray program started by startHelper. processIdentifier stays 0 when no ready line came, so
// comparisons against a listed item's process fail instead of matching by chance.
struct TrayHelper {
    std::optional<testkit::ChildProcess> process;
    int processIdentifier = 0;
    std::filesystem::path log;
    // Reads the log again on each call, so a test sees what the program has written up to that
    // moment.
    std::string activations() const { return testkit::readText(log); }
};

// Members are destroyed in reverse order of declaration: the service and the extras go first, then
// DISPLAY is restored, and only then do the watcher's bus and the X server go away. Keep that
// order when adding members that use the bus or the display.
struct MenuBarAccessStatusItems : ::testing::Test {
    testkit::TempDir home;
    testkit::XvfbServer xvfb;
    testkit::StatusNotifierWatcher watcher;
    std::optional<testkit::ScopedEnvironment> display;
    // Outcomes handed to this loop run only while a test drives it, which is why scan() and open()
    // below pump it instead of just waiting.
    std::shared_ptr<platform::sim::SimMainLoop> mainLoop = std::make_shared<platform::sim::SimMainLoop>();
    std::shared_ptr<linux_impl::StatusNotifierExtras> extras;
    std::shared_ptr<MenuBarAccessService> service;

    void SetUp() override {
        // Without a working X server or bus the test is skipped, not failed. The test body then
        // does not run, so it never meets the extras and service pointers that are still null
        // here.
        if (!xvfb.problem().empty()) GTEST_SKIP() << xvfb.problem();
        if (!watcher.problem().empty()) GTEST_SKIP() << watcher.problem();
        ASSERT_NE(testkit::qtApp<QCoreApplication>("velmo_linux_tests"), nullptr);
        // Set in this process as well as in the helpers, because the code under test looks up the
        // pointer from here; the pointer tests depend on it reaching the private server.
        display.emplace("DISPLAY", xvfb.display());
        // Qt keeps bus connections by name and returns the existing one when a name is used again.
        // Each test has a bus of its own, so the counter gives each connection a new name,
        // velmo-menu-extras-1, then -2, and so on.
        static std::atomic<int> connections{0};
        const auto bus =
            QDBusConnection::connectToBus(QString::fromStdString(watcher.busAddress()),
                                          QStringLiteral("velmo-menu-extras-%1").arg(++connections));
        ASSERT_TRUE(bus.isConnected());
        // One extras object backs both the accessibility side and the extras host. Tests query the
        // same object directly, for owners and kept icons, so they see the state the service works
        // with.
        extras = linux_impl::StatusNotifierExtras::make(bus);
        service = std::make_shared<MenuBarAccessService>(
            std::make_shared<linux_impl::ExtrasMenuBarAccessibility>(
                std::make_shared<linux_impl::LinuxAccessibility>(), extras),
            std::make_shared<linux_impl::LinuxMenuExtrasHost>(extras), mainLoop);
    }

    // With answerAfter, a program that takes that long to handle an activation.
    TrayHelper startHelper(const std::string& application, std::vector<std::string> tooltips,
                           std::optional<std::chrono::milliseconds> answerAfter = std::nullopt) {
        // Static, so that two helpers in one test, or in later tests of the same run, get
        // different log names.
        static std::atomic<int> count{0};
        TrayHelper helper;
        helper.log = home / ("helper-" + std::to_string(++count) + ".log");
        testkit::ChildProcess::Options options;
        // The 3 matches lineDescriptor below: the helper is told on which descriptor to report,
        // and the ready line is read from that one, apart from the log.
        options.arguments = {VELMO_TRAY_HELPER, "3"};
        if (answerAfter) {
            options.arguments.push_back("--answer-after");
            options.arguments.push_back(std::to_string(answerAfter->count()));
        }
        // The delay option has to stand before the application name, since what follows the name
        // is taken as tooltips. The slow test thus runs the helper with: 3 --answer-after 800
        // tray-slow "Slow icon".
        options.arguments.push_back(application);
        options.arguments.insert(options.arguments.end(), tooltips.begin(), tooltips.end());
        // Points the helper at the private display and bus, so its icons register with this
        // fixture's watcher and not with a desktop session that happens to be running.
        options.environment = {{"DISPLAY", xvfb.display()},
                               {"DBUS_SESSION_BUS_ADDRESS", watcher.busAddress()},
                               {"QT_QPA_PLATFORM", "xcb"},
                               {"HOME", home.path().string()}};
        options.log = helper.log;
        options.lineDescriptor = 3;
        // SIGKILL cannot be caught or put off, so even a helper in the middle of a slow activation
        // ends at once.
        options.stopSignal = SIGKILL;
        helper.process.emplace(std::move(options));
        EXPECT_EQ(helper.process->startProblem(), "");
        // A line such as "ready 4711" yields process 4711, read from offset 6. ASSERT macros
        // cannot be used in a function that returns a value, so a missing line is recorded as a
        // failure and the helper is returned with process 0.
        const std::string line = helper.process->readLineWithin(20s);
        EXPECT_TRUE(line.starts_with("ready ")) << helper.process->logText();
        if (line.starts_with("ready ")) helper.processIdentifier = std::stoi(line.substr(6));
        return helper;
    }

    // Makes the asynchronous scan synchronous: the callback fills result while the simulated loop
    // runs. If no outcome arrives, the expectation fails and scanFailed is returned, so callers
    // never read an empty optional.
    MenuBarAccessServicing::ScanResult scan() {
        std::optional<MenuBarAccessServicing::ScanResult> result;
        service->scan([&](MenuBarAccessServicing::ScanResult r) { result = std::move(r); });
        EXPECT_TRUE(mainLoop->runUntil([&] { return result.has_value(); }));
        return result.value_or(MenuBarAccessError::scanFailed);
    }
    // Scans again until the expected number of items is listed (the icons register on their own time).
    std::vector<MenuBarAccessItem> itemsOnceThereAre(std::size_t count) {
        // A failed scan leaves the list of the last good one in place. The loop stops at count or
        // more, but the check below wants exactly count: with 3 expected and 4 listed it stops at
        // once and fails.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::vector<MenuBarAccessItem> items;
        while (std::chrono::steady_clock::now() < deadline) {
            auto result = scan();
            if (auto* list = std::get_if<std::vector<MenuBarAccessItem>>(&result)) items = *list;
            if (items.size() >= count) break;
        }
        EXPECT_EQ(items.size(), count) << watcher.record();
        return items;
    }
    // Opens an item and waits for the outcome; nullopt means it was opened. Because success
    // carries no error, a separate done flag tells it from "not answered yet".
    std::optional<MenuBarAccessError> open(const MenuBarAccessItem& item) {
        bool done = false;
        std::optional<MenuBarAccessError> outcome;
        service->open(item, [&](std::optional<MenuBarAccessError> error) {
            done = true;
            outcome = error;
        });
        // The service may put a delay on the simulated clock, which does not move by itself. Each
        // round waits for the outcome or for a pending deadline, then jumps to that deadline, so
        // such a delay costs no real time.
        while (!done) {
            EXPECT_TRUE(mainLoop->runUntil([&] { return done || mainLoop->nextDeadline().has_value(); }));
            if (!done && mainLoop->nextDeadline()) mainLoop->advance(*mainLoop->nextDeadline());
        }
        return outcome;
    }
    // Runs Qt's event loop, which brings the bus's signals, until the condition holds.
    static bool untilDelivered(const std::function<bool()>& condition) {
        // WaitForMoreEvents blocks until some event comes. The 20 ms timer supplies one, so the
        // condition and the deadline are checked again even when the bus is quiet.
        QTimer wake;
        wake.start(20);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
    // Every call this connection made to the program before has been handled once this answers: the
    // program handles one connection's calls in order.
    void waitUntilHandled(int processIdentifier) {
        // Finds the program by its process and reads one item's properties, a call that returns
        // only with an answer or after the 20 second limit. That leaves ample room for a helper
        // that spends 800 ms on an activation.
        for (const auto& owner : extras->owners())
            if (owner.processIdentifier == processIdentifier) {
                linux_impl::StatusNotifierExtras::Properties properties;
                EXPECT_EQ(extras->readProperties(owner.items.front(), 20, properties),
                          platform::AccessibilityError::success);
                return;
            }
        ADD_FAILURE() << "no items of " << processIdentifier;
    }
    // Puts the pointer somewhere known on the private display.
    void movePointer(int x, int y) {
        // Uses a short-lived connection of its own. With no source window and the root window as
        // destination, x and y are absolute screen coordinates; XSync returns once the server has
        // handled the move, so a later pointer query sees it.
        Display* connection = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(connection, nullptr);
        XWarpPointer(connection, 0, DefaultRootWindow(connection), 0, 0, 0, 0, x, y);
        XSync(connection, 0);
        XCloseDisplay(connection);
    }
};

// The result points into the given vector and is valid only as long as that vector lives
// unchanged; null when no title matches. With equal titles the first one wins.
const MenuBarAccessItem* titled(const std::vector<MenuBarAccessItem>& items, const std::string& title) {
    for (const auto& item : items)
        if (item.title == title) return &item;
    return nullptr;
}

}  // namespace

TEST_F(MenuBarAccessStatusItems, ListsEachProgramsIconsAndOpensOnlyTheChosenOne) {
    auto two = startHelper("tray-one", {"First icon", "Second icon"});
    auto other = startHelper("tray-two", {"Other app"});
    const auto items = itemsOnceThereAre(3);
    ASSERT_EQ(items.size(), 3u);
    // Both programs are the same executable: ordered by title.
    EXPECT_EQ(items[0].title, "First icon");
    // An icon of the second program sits between the two of the first, which shows that the list
    // is not grouped by process.
    EXPECT_EQ(items[1].title, "Other app");
    EXPECT_EQ(items[2].title, "Second icon");
    const auto* first = titled(items, "First icon");
    const auto* second = titled(items, "Second icon");
    const auto* third = titled(items, "Other app");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->processIdentifier, two.processIdentifier);
    EXPECT_EQ(second->processIdentifier, two.processIdentifier);
    EXPECT_EQ(third->processIdentifier, other.processIdentifier);
    // The application name comes from the shared executable and cannot tell the programs apart;
    // the bundle identifier carries the name given to startHelper and can.
    EXPECT_EQ(first->applicationName, "velmo_tray_helper");
    EXPECT_EQ(first->bundleIdentifier, "tray-one");
    EXPECT_EQ(third->bundleIdentifier, "tray-two");
    EXPECT_EQ(first->role, "AXMenuBarItem");
    EXPECT_EQ(first->subrole, "AXMenuExtra");
    EXPECT_EQ(first->positionX, std::nullopt);
    // The path is the item's index within its own program, so the two icons of tray-one have 0 and
    // 1.
    EXPECT_EQ(first->accessibilityPath, std::vector<int>{0});
    EXPECT_EQ(second->accessibilityPath, std::vector<int>{1});
    // Each item is told apart by its own bus name, although Qt gives both the same Id.
    ASSERT_TRUE(first->accessibilityIdentifier.has_value());
    EXPECT_TRUE(first->accessibilityIdentifier->ends_with("/StatusNotifierItem"));
    EXPECT_NE(first->accessibilityIdentifier, second->accessibilityIdentifier);
    // The picture the item gave was kept for the panel.
    EXPECT_TRUE(extras->icon(*first->accessibilityIdentifier).has_value());

    // Both logs are checked: the sibling icon of the same program and the icon of the other
    // program must stay untouched.
    EXPECT_EQ(open(*second), std::nullopt);
    EXPECT_NE(two.activations().find("activated Second icon"), std::string::npos) << two.activations();
    EXPECT_EQ(two.activations().find("activated First icon"), std::string::npos) << two.activations();
    EXPECT_EQ(other.activations().find("activated"), std::string::npos) << other.activations();

    // The listed item is now stale, as its program died after the scan. Opening it has to report
    // that and not wait for an answer.
    other.process->stop(SIGKILL);
    EXPECT_EQ(open(*third), MenuBarAccessError::itemUnavailable);
}

// A program that toggles a window on each activation would open and close it if the call came twice.
TEST_F(MenuBarAccessStatusItems, ASlowProgramIsActivatedOnceAndItsAnswerAwaited) {
    auto slow = startHelper("tray-slow", {"Slow icon"}, 800ms);
    const auto items = itemsOnceThereAre(1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(open(items[0]), std::nullopt);
    // A repeated call would queue behind the first and might not be logged yet when open()
    // returns. This round trip makes sure it would be in the log before the log is read.
    waitUntilHandled(slow.processIdentifier);
    const auto log = slow.activations();
    const auto first = log.find("activated Slow icon 3\n");
    EXPECT_NE(first, std::string::npos) << log;
    // The search resumes one character after the first match, so any further activation is found,
    // whatever its icon or reason.
    EXPECT_EQ(log.find("activated", first + 1), std::string::npos) << log;
}

TEST_F(MenuBarAccessStatusItems, AnItemThatNeverAnswersIsActivatedOnceAtThePointerAndIsUnresponsive) {
    // The silent item does answer property reads, so the scan lists it with its title; it is the
    // activation that gets no reply.
    auto silent = watcher.startSilentItem("silent-tray", "Silent icon");
    ASSERT_EQ(silent.problem, "");
    const auto items = itemsOnceThereAre(1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Silent icon");
    EXPECT_EQ(items[0].processIdentifier, silent.processIdentifier);

    movePointer(321, 123);
    // Real time is measured, since the wait for a bus reply does not run on the simulated clock.
    // The lower bound is 3000 ms less 5 %, which is 2850 ms.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(open(items[0]), MenuBarAccessError::appUnresponsive);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The press's own wait; Qt's coarse timers may end it up to 5 % early.
    EXPECT_GE(waited, 2850ms);
    EXPECT_LT(waited, 10s);
    // The whole record is compared, so a second activation would fail the test as surely as wrong
    // coordinates.
    EXPECT_EQ(testkit::readText(silent.record), "activate 321 123\n");
}

// Under Wayland the X server is XWayland, whose pointer is not the user's: the item hears no place.
TEST_F(MenuBarAccessStatusItems, InAWaylandSessionAnItemIsActivatedAtNoPlace) {
    auto silent = watcher.startSilentItem("silent-tray", "Silent icon");
    ASSERT_EQ(silent.problem, "");
    const auto items = itemsOnceThereAre(1);
    ASSERT_EQ(items.size(), 1u);
    movePointer(321, 123);
    // Set only after the item is listed, and restored at the end of the scope. The pointer still
    // stands at 321, 123 on the X server, so the recorded 0 0 shows that its place was not passed
    // on.
    testkit::ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-velmo-test");
    EXPECT_EQ(open(items[0]), MenuBarAccessError::appUnresponsive);
    EXPECT_EQ(testkit::readText(silent.record), "activate 0 0\n");
}

TEST_F(MenuBarAccessStatusItems, AnItemIsDroppedFromTheListOnceItsProgramLeavesTheBus) {
    auto staying = startHelper("tray-staying", {"Staying icon"});
    auto leaving = startHelper("tray-leaving", {"Leaving icon", "Other leaving icon"});
    ASSERT_EQ(itemsOnceThereAre(3).size(), 3u);
    // The test refreshes the model once and asks for no other scan, so the later drop from three
    // items to one has to come from the bus reporting that the program left.
    const auto model = MenuBarAccessViewModel::make(service, mainLoop);
    model->refresh();
    ASSERT_TRUE(mainLoop->runUntil([&] { return !model->isLoading.get(); }));
    ASSERT_EQ(model->items.get().size(), 3u);

    leaving.process->stop(SIGKILL);
    // Bus signals come through Qt's event loop, not the simulated one, hence untilDelivered. Both
    // icons of the killed program must go: 3 - 2 = 1.
    ASSERT_TRUE(untilDelivered([&] { return model->items.get().size() == 1; })) << model->items.get().size();
    EXPECT_EQ(model->items.get().front().title, "Staying icon");
    EXPECT_EQ(model->items.get().front().processIdentifier, staying.processIdentifier);
}

TEST_F(MenuBarAccessStatusItems, PropertiesOfTheWrongTypeCountAsAbsentAndTheOtherItemsAreListed) {
    auto hostile = watcher.startHostileItem("hostile-tray", "Hostile icon");
    ASSERT_EQ(hostile.problem, "");
    auto silent = watcher.startSilentItem("silent-tray", "Silent icon");
    ASSERT_EQ(silent.problem, "");
    // Both are registered before the scan reads them.
    std::vector<linux_impl::StatusNotifierExtras::Owner> owners;
    // Owners are polled directly because a scan could not show that the hostile item has
    // registered: it lists one item with or without it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (owners.size() < 2 && std::chrono::steady_clock::now() < deadline) owners = extras->owners();
    ASSERT_EQ(owners.size(), 2u) << watcher.record();

    // The hostile item names no program (its Id is not text), so only the other one is listed.
    const auto result = scan();
    const auto* items = std::get_if<std::vector<MenuBarAccessItem>>(&result);
    // Null would mean the scan as a whole failed on account of the one bad item.
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().title, "Silent icon");
    EXPECT_EQ(items->front().processIdentifier, silent.processIdentifier);

    const auto owner = std::find_if(owners.begin(), owners.end(), [&](const auto& o) {
        return o.processIdentifier == hostile.processIdentifier;
    });
    ASSERT_NE(owner, owners.end());
    ASSERT_EQ(owner->items.size(), 1u);
    linux_impl::StatusNotifierExtras::Properties properties;
    // The read itself succeeds: a value of the wrong type is no bus error, it just leaves its
    // field at the absent state checked below.
    EXPECT_EQ(extras->readProperties(owner->items[0], 2, properties), platform::AccessibilityError::success);
    EXPECT_EQ(properties.id, std::nullopt);
    EXPECT_EQ(properties.title, std::nullopt);
    EXPECT_EQ(properties.toolTipTitle, std::nullopt);
    EXPECT_FALSE(properties.itemIsMenu);
    EXPECT_FALSE(properties.icon.has_value());
    EXPECT_FALSE(extras->icon(owner->items[0].identifier()).has_value());
}

TEST_F(MenuBarAccessStatusItems, BusErrorsBecomeAccessibilityErrors) {
    using platform::AccessibilityError;
    using Address = linux_impl::StatusNotifierExtras::Address;
    struct Case {
        Address item;
        AccessibilityError press;
    };
    // The first address has no owner at all; the second names the watcher's own object, which
    // exists. Together they separate a missing target from a missing method.
    const std::vector<Case> cases = {
        // A name nobody owns.
        {{QStringLiteral(":1.9999"), QStringLiteral("/StatusNotifierItem")},
         AccessibilityError::invalidUIElement},
        // An object that knows neither Activate nor ContextMenu.
        {{QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher")},
         AccessibilityError::actionUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.identifier());
        EXPECT_EQ(extras->press(c.item, 0.35), c.press);
    }
    linux_impl::StatusNotifierExtras::Properties properties;
    EXPECT_EQ(extras->readProperties(cases[0].item, 0.35, properties), AccessibilityError::invalidUIElement);

    // Without a bus.
    const auto noBus = linux_impl::StatusNotifierExtras::make(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("velmo-no-bus")));
    // This address does exist on the private bus, so apiDisabled can only stem from the missing
    // connection. Listing owners has no error to return and gives an empty list.
    EXPECT_EQ(noBus->press(cases[1].item, 0.35), AccessibilityError::apiDisabled);
    EXPECT_EQ(noBus->readProperties(cases[1].item, 0.35, properties), AccessibilityError::apiDisabled);
    EXPECT_TRUE(noBus->owners().empty());
}
