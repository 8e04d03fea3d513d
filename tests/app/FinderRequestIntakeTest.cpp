/*
 * Drives file manager requests through a simulated launch and checks what the user would notice. A
 * test puts a queued request, a set of legacy keys or the hidden-files flag into the shared
 * defaults suite; the delegate then serves it at launch, on a direct call, on a notification or as
 * the clock moves on in steps of 500 ms. Results are read back from the folder, the pasteboard,
 * the posted keys and the messages collected from the settings. Time is simulated and moves when a
 * test advances the main loop, so delays and numbers of attempts can be checked exactly.
 */
#include <gtest/gtest.h>

#include "app/FinderRequestIntake.h"
#include "app/SidebarDestination.h"
#include "app/VelmoAppDelegate.h"
#include "core/FinderContext.h"
#include "platform/sim/SimHost.h"
#include "shared/FinderActionRequestQueue.h"
#include "shared/TextFilePolicy.h"
#include "testkit/TempDir.h"
#include "tweaks/finder_cut_paste/FinderClipboardState.h"

using namespace std::chrono_literals;
using namespace velmo;
using platform::PropertyArray;
using Queue = FinderActionRequestQueue;
namespace fs = std::filesystem;

namespace {

// Copies of the intake's own messages as strings, so that they compare directly with the collected
// reports.
const std::string kMissingFolder(FinderRequestIntake::missingFolderMessage);
const std::string kMissingFiles(FinderRequestIntake::missingFilesMessage);

// Prepares a home with one text file, an empty target folder and a known pasteboard string.
// Nothing is launched yet, so a test can first queue requests or change the simulated host and
// then call launch().
struct IntakeTest : ::testing::Test {
    IntakeTest() {
        // The program sits in bin and the blank documents in share/velmo beside it, as in an
        // installed tree. Each blank holds its own extension as content, so it is not empty.
        sim.appInfo->setProgramPath(home / "bin" / "velmo");
        for (const char* extension : {"docx", "xlsx", "pptx"})
            testkit::writeFile(home / "share" / "velmo" / (std::string("Blank.") + extension), extension);
        testkit::writeFile(home / "a.txt", "alpha");
        fs::create_directory(folder);
        // A known value that no request copies: a.txt holds "alpha", so a successful copy is
        // visible as a change from "before".
        sim.pasteboard->setString("before");
    }

    // Launches as the file manager's extension does: in the background, serving what is queued.
    std::shared_ptr<VelmoAppDelegate> launch(std::vector<std::string> args = {"velmo",
                                                                              "--velmo-finder-action"}) {
        // The arguments have to be in place before the delegate is made, because the delegate
        // already decides from them whether to suppress the main window.
        sim.appInfo->setArguments(std::move(args));
        auto delegate = VelmoAppDelegate::make(sim.host());
        sim.application->setDelegate(delegate);
        sim.application->addWindow({"main", false, true, false});
        // The window callback and the message observer are connected before launching, since a
        // request that is already queued is served during the launch and would otherwise go
        // uncounted.
        delegate->runtime()->connectMainWindow([this] { ++windowsShown; });
        // A message that is cleared is recorded as an empty string. A test that expects no reports
        // therefore also proves that the message was not reset.
        connection = delegate->runtime()->settings()->operationMessage.changed.connect(
            [this](const std::optional<std::string>& message) { reports.push_back(message.value_or("")); });
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    std::shared_ptr<platform::sim::SimDefaults> suite() {
        return sim.defaults->domain(std::string(platform::kAppGroupSuiteName));
    }
    // Puts a request with a fresh identity into the suite and returns it, so that a test can later
    // look for that identity among the processed ones. It does not serve the request.
    FinderActionRequest enqueue(std::string action, std::optional<std::string> folderPath,
                                std::vector<std::string> paths = {}) {
        FinderActionRequest request{FinderActionRequest::newIdentity(), std::move(action),
                                    std::move(folderPath), std::move(paths)};
        Queue::enqueue(request, *suite());
        return request;
    }
    // Forgets the queue and its bookkeeping, so that a row of a table starts afresh.
    void clearQueue() {
        // All three keys go together: what is left of one row, such as a failed request waiting
        // for another attempt, would otherwise be served again in the next.
        for (const auto key : {Queue::queueKey, Queue::processedIDsKey, Queue::failureCountsKey})
            suite()->remove(key);
    }
    // Looks for the identity in the list of processed requests. A list that was never written
    // counts as empty, so the answer is false rather than an error.
    bool isProcessed(const FinderActionRequest& request) {
        const auto ids = suite()->array(Queue::processedIDsKey).value_or(PropertyArray{});
        return std::find(ids.begin(), ids.end(), platform::PropertyValue(request.id)) != ids.end();
    }
    std::vector<std::string> namesIn(const fs::path& path) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted to make comparisons
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The file manager runs in front, with files on the pasteboard.
    void fileManagerInFrontWithCopiedFiles() {
        // The paste keys must reach this process, so its identifier, 42, comes back in the posted
        // keys. Both the frontmost application and the permission to post events are set here; a
        // test that needs a failure overrides one of them afterwards.
        const platform::RunningApplication finder{std::string(FinderContext::finderBundleIdentifier), "Files",
                                                  42};
        sim.workspace->setRunningApplications({finder});
        sim.workspace->setFrontmostApplication(finder);
        sim.eventTaps->allowPostingEvents(true);
        sim.pasteboard->simulateCopyFiles({home / "a.txt"});
    }

    // The order of these members matters: sim and folder are built from home, before the
    // constructor's body uses them. The connection comes last and so is destroyed first, while the
    // reports its callback writes to still exist.
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    fs::path folder = home / "Tujuan";
    int windowsShown = 0;
    std::vector<std::string> reports;
    support::Connection connection;
};

}  // namespace

// Runs every known action and three unknown names through the intake, and requires a visible
// effect exactly when the action is accepted. "CopyContents" differs from an accepted name by its
// capital letter alone, so names must match in case too.
TEST_F(IntakeTest, OnlyTheAcceptedActionsReachTheService) {
    struct Row {
        std::string action;
        bool accepted;
    };
    std::vector<Row> rows;
    for (const auto action : allFinderActions)
        rows.push_back({std::string(rawValue(action)), FinderRequestIntake::isAccepted(action)});
    rows.push_back({"noSuchAction", false});
    rows.push_back({"CopyContents", false});
    rows.push_back({"", false});
    // Written out by hand instead of taken from isAccepted, so that a change to the accepted set
    // fails here until this list is changed as well.
    const std::set<std::string> acceptedNames = {"copyContents",        "newTextFile",
                                                 "newMarkdownFile",     "newWordDocument",
                                                 "newExcelSpreadsheet", "newPowerPointPresentation",
                                                 "openInTerminal"};
    auto delegate = launch();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        EXPECT_EQ(row.accepted, acceptedNames.contains(row.action));
        // Folder, pasteboard, reports and queue all start afresh for the row, since the effects
        // below are judged by what differs from this state.
        fs::remove_all(folder);
        fs::create_directory(folder);
        sim.pasteboard->setString("before");
        reports.clear();
        clearQueue();
        const auto request = enqueue(row.action, folder.string(), {(home / "a.txt").string()});
        // Launches add up over the rows, so a terminal start is recognised by growth over this
        // count.
        const auto launches = sim.processes->detachedRequests().size();

        delegate->handlePendingFinderAction();
        EXPECT_TRUE(isProcessed(request) || !reports.empty());
        const bool created = !namesIn(folder).empty();
        const bool copied = sim.pasteboard->string() != std::optional<std::string>("before");
        // Without a terminal on this machine the service's own error shows it was asked.
        const bool terminal = sim.processes->detachedRequests().size() > launches ||
                              reports == std::vector<std::string>{"Aplikasi Terminal nggak ketemu."};
        // One effect of the three is enough: a new file, a changed pasteboard or an attempt to
        // open the terminal. A refused action must show none of them.
        EXPECT_EQ(created || copied || terminal, row.accepted);
        if (!row.accepted) {
            // A refused action is used up in silence. It counts as processed, so it is neither
            // tried again nor reported.
            EXPECT_TRUE(isProcessed(request));
            EXPECT_TRUE(reports.empty());
        }
    }
    // Not even the hidden-files toggle: it arrives only through its flag.
    EXPECT_FALSE(sim.fileManagerSettings->showsHiddenFiles());
}

TEST_F(IntakeTest, ASuccessStaysSilentAndTheWindowHidden) {
    auto delegate = launch();
    const auto request = enqueue("newTextFile", folder.string());
    // The request was queued after the launch, so it waits for the next poll, which 500 ms is
    // enough to reach.
    sim.mainLoop->advance(500ms);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Untitled.txt"});
    EXPECT_TRUE(isProcessed(request));
    EXPECT_TRUE(Queue::pending(*suite()).empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(windowsShown, 0);
    EXPECT_TRUE(delegate->suppressesMainWindow);
    // Later polls must not serve the request again, which would add a second file to the folder.
    sim.mainLoop->advance(2s);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Untitled.txt"});
}

TEST_F(IntakeTest, TheMenuSettingsRequestBringsTheWindowToTheFileManagerSwitches) {
    int revealed = 0;
    const auto observer =
        sim.notifications->addObserver(std::string(kVelmoShowFinderMenuSettingsNotification),
                                       [&](const platform::Notification&) { ++revealed; });
    // Queued before the launch the extension starts, as a click on the lone entry leaves it.
    const auto request = enqueue(std::string(FinderActionRequest::showMenuSettingsAction), std::nullopt);
    auto delegate = launch();
    EXPECT_TRUE(isProcessed(request));
    EXPECT_EQ(windowsShown, 1);
    EXPECT_FALSE(delegate->suppressesMainWindow);
    EXPECT_EQ(revealed, 1);
    EXPECT_TRUE(reports.empty());
    sim.mainLoop->advance(2s);
    EXPECT_EQ(revealed, 1) << "served again";
    sim.notifications->removeObserver(observer);
}

// A failed request stays queued for another try, up to three attempts: at launch, at 500 ms and at
// 1000 ms. The third failure drops it from the queue without marking it as processed.
TEST_F(IntakeTest, AMissingFolderIsReportedOnThreeTriggersWithinASecondThenNoLonger) {
    const auto request = enqueue("openInTerminal", (home / "deleted").string());
    auto delegate = launch();  // the first attempt, at launch
    sim.mainLoop->advance(500ms);
    sim.mainLoop->advance(500ms);
    // The same message is reported three times, so each attempt publishes anew even though the
    // text does not change.
    EXPECT_EQ(reports, std::vector<std::string>(3, kMissingFolder));
    EXPECT_EQ(windowsShown, 3);
    EXPECT_TRUE(delegate->runtime()->settings()->operationFailed.get());
    EXPECT_FALSE(delegate->suppressesMainWindow);
    EXPECT_TRUE(Queue::pending(*suite()).empty());
    EXPECT_FALSE(isProcessed(request));

    // Three more seconds of polling add nothing, because the request has left the queue.
    sim.mainLoop->advance(3s);
    EXPECT_EQ(reports.size(), 3u);
}

// Checks that requests with unusable folders or paths are refused with the right message and leave
// no trace. Each row is served by one direct call without moving the clock, so it gives exactly
// one report.
TEST_F(IntakeTest, FailuresOfTheRequestItself) {
    struct Row {
        const char* name;
        std::string action;
        std::optional<std::string> folder;
        std::vector<std::string> paths;
        std::string message;
    };
    // Relative paths are refused even when they look right: "Tujuan" and "a.txt" both exist in the
    // home, but a request must name them absolutely.
    const std::vector<Row> rows = {
        {"a folder action without a folder", "newTextFile", std::nullopt, {}, kMissingFolder},
        {"a folder that is a file", "newMarkdownFile", (home / "a.txt").string(), {}, kMissingFolder},
        {"a relative folder", "newTextFile", "Tujuan", {}, kMissingFolder},
        {"a paste without a folder", "finderContextPaste", std::nullopt, {}, kMissingFolder},
        {"a paste into a relative folder", "finderContextPaste", "./Tujuan", {}, kMissingFolder},
        {"a copy without files", "copyContents", std::nullopt, {}, kMissingFiles},
        {"a copy of a relative path",
         "copyContents",
         std::nullopt,
         {"a.txt"},
         TextFilePolicyError::unsupported().localizedDescription()},
        {"a copy of a missing file",
         "copyContents",
         std::nullopt,
         {(home / "gone.txt").string()},
         TextFilePolicyError::unsupported().localizedDescription()},
    };
    auto delegate = launch();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reports.clear();
        // A failed request would stay queued for its remaining attempts and put its message into
        // the next row's reports.
        clearQueue();
        enqueue(row.action, row.folder, row.paths);
        delegate->handlePendingFinderAction();
        EXPECT_EQ(reports, std::vector<std::string>{row.message});
    }
    // No row may have created a file or posted a paste key, not even the two paste rows.
    EXPECT_TRUE(namesIn(folder).empty());
    EXPECT_TRUE(sim.eventTaps->postedKeys().empty());
}

TEST_F(IntakeTest, APasteAfterACutMovesOnceThenTheNextPasteCopies) {
    fileManagerInFrontWithCopiedFiles();
    // A cut is pending when the stored number equals the pasteboard's current change count. Any
    // later copy raises that count, and the mark no longer fits.
    suite()->set(FinderClipboardState::pendingChangeCountKey, sim.pasteboard->changeCount());
    auto delegate = launch();
    const auto first = enqueue("finderContextPaste", folder.string());
    delegate->handlePendingFinderAction();
    EXPECT_TRUE(isProcessed(first));  // before the paste runs

    // The paste is held back for 180 ms: at 179 ms nothing has been posted, and one more
    // millisecond posts the keys.
    sim.mainLoop->advance(179ms);
    EXPECT_TRUE(sim.eventTaps->postedKeys().empty());
    sim.mainLoop->advance(1ms);
    using Key = platform::sim::SimEventTaps::PostedKey;
    // One paste posts two entries that differ in their last field. The move carries the flags
    // 0x180000, where the copy further down carries 0x100000.
    EXPECT_EQ(sim.eventTaps->postedKeys(),
              (std::vector<Key>{{42, 9, 0x180000, true}, {42, 9, 0x180000, false}}));
    // A move uses up the mark, which is why the second paste, of the same files, copies.
    EXPECT_FALSE(suite()->contains(FinderClipboardState::pendingChangeCountKey));

    enqueue("finderContextPaste", folder.string());
    delegate->handlePendingFinderAction();
    sim.mainLoop->advance(180ms);
    // Two entries from each paste make four, so index 2 is the first entry of the second paste.
    ASSERT_EQ(sim.eventTaps->postedKeys().size(), 4u);
    EXPECT_EQ(sim.eventTaps->postedKeys()[2], (Key{42, 9, 0x100000, true}));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(windowsShown, 0);
}

// A paste is marked as processed before it runs, so a failure is reported once and not tried three
// times like a missing folder. The cut's mark survives, because nothing was moved.
TEST_F(IntakeTest, AFailedPasteIsReportedOnceAndACutStaysPending) {
    fileManagerInFrontWithCopiedFiles();
    suite()->set(FinderClipboardState::pendingChangeCountKey, sim.pasteboard->changeCount());
    // Takes back the frontmost application that the helper has just set, which is what makes this
    // paste fail.
    sim.workspace->setFrontmostApplication(std::nullopt);
    auto delegate = launch();
    enqueue("finderContextPaste", folder.string());
    sim.mainLoop->advance(2s);
    EXPECT_EQ(reports, std::vector<std::string>{"File manager harus tetep aktif sampai Paste beres."});
    EXPECT_EQ(windowsShown, 1);
    EXPECT_TRUE(suite()->contains(FinderClipboardState::pendingChangeCountKey));
}

TEST_F(IntakeTest, APasteOfAGoneDelegateDoesNothing) {
    fileManagerInFrontWithCopiedFiles();
    auto delegate = launch();
    enqueue("finderContextPaste", folder.string());
    // Schedules the paste without running it, so the delegate can disappear within the 180 ms
    // delay.
    delegate->handlePendingFinderAction();
    sim.application->terminate();
    // The application's handle and the test's own pointer are both given up before the loop runs
    // on. The delayed paste then finds no delegate and must post no keys.
    sim.application->setDelegate({});
    delegate.reset();
    sim.mainLoop->advance(1s);
    EXPECT_TRUE(sim.eventTaps->postedKeys().empty());
}

TEST_F(IntakeTest, TheHiddenFilesFlagIsClearedBeforeAFailingToggleAndReportedOnce) {
    auto delegate = launch();
    // Set after the launch, so the poll at 500 ms is what finds the flag.
    suite()->set(FinderRequestIntake::hiddenFilesTogglePendingKey, true);
    sim.fileManagerSettings->answerWith(platform::SettingChange::unavailable);
    sim.mainLoop->advance(500ms);
    // The flag is down although the toggle failed. Were it still up, each later poll would try
    // again and repeat the report.
    EXPECT_EQ(suite()->boolean(FinderRequestIntake::hiddenFilesTogglePendingKey), false);
    EXPECT_EQ(reports, std::vector<std::string>{"File manager lagi nggak tersedia."});
    sim.mainLoop->advance(2s);
    EXPECT_EQ(reports.size(), 1u);

    // A toggle that works shows nothing; a notification serves it without waiting for the poll.
    reports.clear();
    sim.fileManagerSettings->answerWith(platform::SettingChange::changed);
    suite()->set(FinderRequestIntake::hiddenFilesTogglePendingKey, true);
    sim.distributedNotifications->post("com.quintel.Velmo.toggleHiddenFiles");
    // Runs what is already due without moving the clock on, so the notification must have done the
    // work.
    sim.mainLoop->runUntilIdle();
    EXPECT_TRUE(sim.fileManagerSettings->showsHiddenFiles());
    EXPECT_TRUE(reports.empty());
    sim.mainLoop->advance(2s);
    EXPECT_TRUE(sim.fileManagerSettings->showsHiddenFiles());  // toggled once
}

// Counts reads of the suite to prove that an idle poll costs none, and that a change of either the
// flag or the queue is still noticed at the next poll.
TEST_F(IntakeTest, ThePollReadsTheSuiteOnlyWhenItChanged) {
    auto delegate = launch();
    sim.mainLoop->advance(1s);  // the turn after the launch's own reads looks once more
    const auto reads = suite()->readCount();
    // Five seconds cover ten steps of 500 ms, and the count must not move in any of them.
    sim.mainLoop->advance(5s);
    EXPECT_EQ(suite()->readCount(), reads);

    sim.fileManagerSettings->answerWith(platform::SettingChange::changed);
    suite()->set(FinderRequestIntake::hiddenFilesTogglePendingKey, true);
    sim.mainLoop->advance(500ms);
    EXPECT_TRUE(sim.fileManagerSettings->showsHiddenFiles());
    EXPECT_GT(suite()->readCount(), reads);
    const auto request = enqueue("copyContents", std::nullopt, {(home / "a.txt").string()});
    sim.mainLoop->advance(500ms);
    EXPECT_TRUE(isProcessed(request));
    // Serving a request writes to the suite itself, so one more turn may read it again before the
    // count settles.
    sim.mainLoop->advance(500ms);
    const auto settled = suite()->readCount();
    sim.mainLoop->advance(5s);
    EXPECT_EQ(suite()->readCount(), settled);
}

// Covers the older form of a request, kept in separate keys for identity, name, folder and paths
// instead of the queue. Keys are cleared once a request is served or has failed, but an unknown or
// unaccepted action and a folder action without its folder key stay untouched.
TEST_F(IntakeTest, LegacyKeysAreServedOnceAndAnUnknownActionIsLeft) {
    auto delegate = launch();
    // Writes the folder key only when a folder is given and removes nothing, so a folder left by
    // an unserved request remains for the next one.
    const auto legacy = [&](const char* id, const char* name, std::optional<std::string> folderPath) {
        suite()->set(FinderRequestIntake::legacyIDKey, id);
        suite()->set(FinderRequestIntake::legacyNameKey, name);
        if (folderPath) suite()->set(FinderRequestIntake::legacyFolderKey, *folderPath);
    };
    legacy("L1", "newTextFile", folder.string());
    sim.mainLoop->advance(500ms);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Untitled.txt"});
    for (const auto key : {FinderRequestIntake::legacyIDKey, FinderRequestIntake::legacyNameKey,
                           FinderRequestIntake::legacyFolderKey})
        EXPECT_FALSE(suite()->contains(key)) << key;
    sim.mainLoop->advance(1s);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Untitled.txt"});

    for (const char* name : {"noSuchAction", "copyPath"}) {
        legacy("L2", name, folder.string());
        sim.mainLoop->advance(1s);
        EXPECT_EQ(suite()->string(FinderRequestIntake::legacyIDKey), "L2");
        EXPECT_EQ(suite()->string(FinderRequestIntake::legacyNameKey), name);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Untitled.txt"});
    }
    // The L2 requests were left in place along with their folder. Without this removal L3 would
    // inherit it and create a file.
    suite()->remove(FinderRequestIntake::legacyFolderKey);
    legacy("L3", "newTextFile", std::nullopt);  // no folder key: left as it is
    sim.mainLoop->advance(1s);
    EXPECT_EQ(suite()->string(FinderRequestIntake::legacyIDKey), "L3");
    EXPECT_TRUE(reports.empty());

    // A missing folder and a copy without files are cleared and reported once each.
    legacy("L4", "newTextFile", (home / "deleted").string());
    sim.mainLoop->advance(1s);
    legacy("L5", "copyContents", std::nullopt);
    sim.mainLoop->advance(1s);
    // Unlike a queued request, which gets three attempts, a legacy one is reported once: its keys
    // are cleared at the first failure.
    EXPECT_EQ(reports, (std::vector<std::string>{kMissingFolder, kMissingFiles}));
    EXPECT_FALSE(suite()->contains(FinderRequestIntake::legacyIDKey));

    // A copy of files copies their text.
    legacy("L6", "copyContents", std::nullopt);
    // The paths follow the identity and name, but the loop does not run in between, so the poll
    // sees the request whole.
    suite()->set(FinderRequestIntake::legacyPathsKey, PropertyArray{(home / "a.txt").string()});
    sim.mainLoop->advance(500ms);
    EXPECT_EQ(sim.pasteboard->string(), "alpha");
    EXPECT_FALSE(suite()->contains(FinderRequestIntake::legacyPathsKey));
}

TEST_F(IntakeTest, AnOlderLegacyIdentityDoesNotClearANewerRequest) {
    auto& defaults = *suite();
    defaults.set(FinderRequestIntake::legacyIDKey, "NEWER");
    defaults.set(FinderRequestIntake::legacyNameKey, "newTextFile");
    defaults.set(FinderRequestIntake::legacyFolderKey, folder.string());
    // Clearing names the identity it was meant for. If a newer request has replaced the keys in
    // the meantime, nothing may be removed.
    FinderRequestIntake::clearFinderActionRequest("OLDER", defaults);
    EXPECT_EQ(defaults.string(FinderRequestIntake::legacyIDKey), "NEWER");
    EXPECT_EQ(defaults.string(FinderRequestIntake::legacyFolderKey), folder.string());
    FinderRequestIntake::clearFinderActionRequest("NEWER", defaults);
    // With the matching identity the name and folder go too, leaving the suite empty.
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
}

TEST_F(IntakeTest, WithoutTheSuiteOrUnderATestHostNothingIsRead) {
    // The standard defaults are no fallback here.
    auto& standard = *sim.defaults->standard();
    Queue::enqueue({"S", "newTextFile", folder.string(), {}}, standard);
    standard.set(FinderRequestIntake::hiddenFilesTogglePendingKey, true);
    standard.set(FinderRequestIntake::legacyIDKey, "L");
    standard.set(FinderRequestIntake::legacyNameKey, "newTextFile");
    standard.set(FinderRequestIntake::legacyFolderKey, folder.string());
    // Fills the standard defaults with all three forms of request first, then takes the suite away
    // before the launch. Had the intake fallen back, a new file or a toggle would show it.
    sim.defaults->makeUnavailable(std::string(platform::kAppGroupSuiteName));
    auto delegate = launch();
    sim.mainLoop->advance(2s);
    EXPECT_TRUE(namesIn(folder).empty());
    EXPECT_FALSE(sim.fileManagerSettings->showsHiddenFiles());
    EXPECT_EQ(standard.boolean(FinderRequestIntake::hiddenFilesTogglePendingKey), true);
    EXPECT_TRUE(reports.empty());
}

TEST_F(IntakeTest, UnderATestHostTheQueueIsNotServed) {
    // The environment is set before the launch because it marks the process as a test host. The
    // request and the flag must then stay exactly as they were stored.
    sim.appInfo->setEnvironment("XCTestBundlePath", "/tmp/tests");
    enqueue("newTextFile", folder.string());
    suite()->set(FinderRequestIntake::hiddenFilesTogglePendingKey, true);
    auto delegate = launch();
    sim.mainLoop->advance(2s);
    EXPECT_TRUE(namesIn(folder).empty());
    EXPECT_EQ(Queue::pending(*suite()).size(), 1u);
    EXPECT_EQ(suite()->boolean(FinderRequestIntake::hiddenFilesTogglePendingKey), true);
}

// The failure arrives before launching has finished, so no controller exists to bring up the
// window. The delegate must still stop suppressing it. launch() is not used here, so the message
// is read from the settings and not from the reports.
TEST_F(IntakeTest, AFailureWithoutAStatusBarControllerStillEndsTheHiding) {
    sim.appInfo->setArguments({"velmo", "--velmo-finder-action"});
    auto delegate = VelmoAppDelegate::make(sim.host());  // launching has not finished: no controller yet
    ASSERT_EQ(delegate->runtime()->uiController(), nullptr);
    ASSERT_TRUE(delegate->suppressesMainWindow);
    enqueue("newTextFile", (home / "deleted").string());
    delegate->handlePendingFinderAction();
    EXPECT_FALSE(delegate->suppressesMainWindow);
    EXPECT_EQ(delegate->runtime()->settings()->operationMessage.get(), kMissingFolder);
    EXPECT_TRUE(delegate->runtime()->settings()->operationFailed.get());
}

TEST_F(IntakeTest, AnUndecodableQueueIsLoggedOnceAcrossPolls) {
    // A value of its own, unlike any other test's in this process.
    const std::string broken = "broken " + FinderActionRequest::newIdentity();
    // Raw bytes that are no encoded queue. Three seconds of polling meet them repeatedly, yet one
    // log line is allowed and the user is told nothing.
    suite()->set(Queue::queueKey, platform::Data(broken.begin(), broken.end()));
    auto delegate = launch();
    sim.mainLoop->advance(3s);
    EXPECT_EQ(sim.log->messages("FinderRequestIntake").size(), 1u);
    EXPECT_TRUE(reports.empty());
}
