// The extension and the application on one shared suite and one notification bus: every kind of
// request the extension hands off is served by the application's intake.
#include <set>

#include "ExtensionFixture.h"
#include "app/VelmoAppDelegate.h"
#include "core/FinderContext.h"
#include "shared/FinderActionRequestQueue.h"
#include "support/Signal.h"
#include "utilities/finder_actions/WorkspaceTerminalOpener.h"

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::test;
using Kind = platform::FinderMenuKind;
using Queue = FinderActionRequestQueue;
namespace fs = std::filesystem;

namespace {

struct BothSides : ExtensionFixture {
    BothSides() {
        sim.appInfo->setProgramPath(home / "bin" / "velmo");
        for (const char* extension : {"docx", "xlsx", "pptx"})
            testkit::writeFile(home / "share" / "velmo" / (std::string("Blank.") + extension), extension);
        testkit::writeFile(text, "alpha");
        fs::create_directory(folder);
        // Two processes: the application's centre and the extension's, on one bus.
        sim.distributedNotifications =
            platform::sim::SimDistributedNotificationCenter::make(sim.mainLoop, bus);
        extensionCenter = platform::sim::SimDistributedNotificationCenter::make(sim.mainLoop, bus);

        sim.appInfo->setArguments({"velmo", "--velmo-finder-action"});
        delegate = VelmoAppDelegate::make(sim.host());
        sim.application->setDelegate(delegate);
        sim.application->addWindow({"main", false, true, false});
        connection = delegate->runtime()->settings()->operationMessage.changed.connect(
            // A cleared line is no report.
            [this](const std::optional<std::string>& message) {
                if (message) reports.push_back(*message);
            });
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        application->running = true;

        switchEverythingOn();
        auto f = facilities();
        f.distributedNotifications = extensionCenter;
        extension = FinderSync::make(std::move(f));
    }

    // A click in the menu of the folder's background; then only the notification wakes the application.
    void chooseOnBackground(ContextAction action) {
        select({}, folder);
        ASSERT_TRUE(extension->menu(Kind::contextualMenuForContainer));
        extension->perform(action);
        sim.mainLoop->runUntilIdle();
    }
    std::set<std::string> namesInFolder() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path text = home / "a.txt";
    fs::path folder = home / "Tujuan";
    std::shared_ptr<platform::sim::SimDistributedBus> bus =
        std::make_shared<platform::sim::SimDistributedBus>();
    std::shared_ptr<platform::sim::SimDistributedNotificationCenter> extensionCenter;
    std::shared_ptr<VelmoAppDelegate> delegate;
    std::shared_ptr<FinderSync> extension;
    std::vector<std::string> reports;
    support::Connection connection;
};

}  // namespace

TEST_F(BothSides, EveryQueuedKindIsServedByTheApplication) {
    struct Row {
        ContextAction action;
        std::string created;
    };
    const std::vector<Row> rows = {{ContextAction::newTextFile, "Untitled.txt"},
                                   {ContextAction::newMarkdownFile, "Untitled.md"},
                                   {ContextAction::newWordDocument, "Untitled.docx"},
                                   {ContextAction::newExcelSpreadsheet, "Untitled.xlsx"},
                                   {ContextAction::newPowerPointPresentation, "Untitled.pptx"}};
    std::set<std::string> expected;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.created);
        chooseOnBackground(row.action);
        expected.insert(row.created);
        EXPECT_EQ(namesInFolder(), expected);
    }

    sim.pasteboard->setString("before");
    select({text}, home);
    extension->menu(Kind::contextualMenuForItems);
    extension->perform(ContextAction::copyContents);
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(sim.pasteboard->string(), "alpha");

    EXPECT_EQ(Queue::loadRequests(*suite()).size(), 6u);
    EXPECT_TRUE(Queue::pending(*suite()).empty());
    EXPECT_TRUE(reports.empty());

    // The terminal is this machine's: the application either starts it or says that there is none.
    // Where this machine has the terminal, its start is answered as one that keeps running.
    platform::DetachedResult running;
    running.outcome = platform::DetachedResult::Outcome::running;
    for (const auto& terminal : WorkspaceTerminalOpener::defaultTerminals())
        sim.processes->setDetachedResult(terminal, running);
    const auto launches = sim.processes->detachedRequests().size();
    chooseOnBackground(ContextAction::openInTerminal);
    if (sim.processes->detachedRequests().size() == launches) {
        // Each write of a failure wakes the intake again: the request is tried and reported on three
        // triggers in a row, and then it is no longer pending.
        EXPECT_EQ(reports, std::vector<std::string>(3, "Aplikasi Terminal nggak ketemu."));
        EXPECT_TRUE(Queue::pending(*suite()).empty());
    } else
        EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports.front());
    EXPECT_TRUE(alerts->alerts.empty());
    EXPECT_TRUE(application->launches.empty());
}

TEST_F(BothSides, ACutInTheExtensionIsPastedAsAMove) {
    const platform::RunningApplication finder{std::string(FinderContext::finderBundleIdentifier), "Files",
                                              42};
    sim.workspace->setRunningApplications({finder});
    sim.workspace->setFrontmostApplication(finder);
    sim.eventTaps->allowPostingEvents(true);

    select({text}, home);
    extension->menu(Kind::contextualMenuForItems);
    extension->perform(ContextAction::cut);
    chooseOnBackground(ContextAction::paste);
    EXPECT_TRUE(Queue::pending(*suite()).empty());
    sim.mainLoop->advance(180ms);
    using Key = platform::sim::SimEventTaps::PostedKey;
    EXPECT_EQ(sim.eventTaps->postedKeys(),
              (std::vector<Key>{{42, 9, 0x180000, true}, {42, 9, 0x180000, false}}));
    // The move consumed the cut.
    EXPECT_FALSE(suite()->contains(FinderSuiteKeys::cutPastePendingChangeCount));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(BothSides, TheHiddenFilesFlagIsServedOnce) {
    chooseOnBackground(ContextAction::toggleHiddenFiles);
    EXPECT_TRUE(sim.fileManagerSettings->showsHiddenFiles());
    EXPECT_EQ(suite()->boolean(FinderSuiteKeys::hiddenFilesTogglePending), false);
    sim.mainLoop->advance(2s);
    EXPECT_TRUE(sim.fileManagerSettings->showsHiddenFiles());
    EXPECT_TRUE(reports.empty());
}
