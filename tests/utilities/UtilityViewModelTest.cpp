/*
 * Drives a UtilityViewModel over a simulated desktop and checks what it changes there, in the
 * settings and on the result line. Environment owns the simulated host, the settings store and the
 * view model, and it records message and failure flag in one list, so that tests compare texts and
 * their order together. Whatever the view model should find at construction has to be arranged
 * before make(). Tests move time by advancing the simulated main loop, and they run that loop to
 * let worker and process results arrive.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"
#include "utilities/UtilityViewModel.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::AccessibilityElementList;
using platform::AccessibilityPoint;
using platform::AccessibilitySize;
using platform::ActivationPolicy;
using platform::RunningApplication;
using platform::SystemEvent;
using platform::sim::SimHost;
using platform::sim::SimProcessLauncher;

// A settings store whose result line is recorded change by change, and a view model over both.
struct Environment {
    // The order of these members matters. The host is built from the home path, so home comes
    // first; on destruction the view model goes before the observers, the list they write to, the
    // settings and the host.
    testkit::TempDir home;
    SimHost sim{home.path()};
    std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>(sim.defaults->standard());
    std::vector<std::string> reports;
    support::Connection messageObserver =
        settings->operationMessage.changed.connect([this](const std::optional<std::string>& text) {
            reports.push_back("message " + text.value_or("<none>"));
        });
    // The flag gets an entry of its own, so one report of the view model adds two entries to the
    // list.
    support::Connection flagObserver = settings->operationFailed.changed.connect(
        [this](const bool& failed) { reports.push_back(failed ? "failed" : "not failed"); });
    // Null until make() has run, which gives a test time to prepare the host and the settings.
    std::shared_ptr<UtilityViewModel> viewModel;

    // Once the stored clipboard history is in: it is read on a worker.
    void make() {
        viewModel = UtilityViewModel::make(sim.host(), settings);
        ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !viewModel->clipboardHistory()->isLoading(); }));
    }
    // A missing message and an empty one look the same here; the recorded list tells them apart.
    std::string lastMessage() const { return settings->operationMessage.get().value_or(""); }

    // A regular application with one standard window; the last one added is frontmost.
    void addApplication(int pid) {
        RunningApplication application;
        application.processIdentifier = pid;
        application.activationPolicy = ActivationPolicy::regular;
        running.push_back(application);
        // The workspace is given the whole list each time, which is why running keeps the
        // applications added earlier.
        sim.workspace->setRunningApplications(running);
        sim.workspace->setFrontmostApplication(application);
        auto window = sim.accessibility->makeElement();
        window->set("AXPosition", AccessibilityPoint{10, 10});
        window->set("AXSize", AccessibilitySize{400, 300});
        window->set("AXMinimized", false);
        window->set("AXSubrole", std::string("AXStandardWindow"));
        // This is the same element the application lists as its window, so minimized() sees what a
        // window operation wrote to it.
        windows[pid] = window;
        sim.accessibility->application(pid)->set("AXWindows", AccessibilityElementList{window});
    }
    // The pid must have been added before, since at() throws otherwise. An attribute that cannot
    // be read or is no bool counts as not minimized.
    bool minimized(int pid) const {
        const auto result = windows.at(pid)->copyAttributeValue("AXMinimized");
        const auto* flag = result.as<bool>();
        return flag && *flag;
    }
    // Hiding belongs to the application and not to its window, so it is read from the workspace. A
    // pid that is not listed counts as not hidden.
    bool hidden(int pid) const {
        for (const auto& application : sim.workspace->runningApplications())
            if (application.processIdentifier == pid) return application.isHidden;
        return false;
    }

    // Kept in the order of adding; the same order is handed to the workspace.
    std::vector<RunningApplication> running;
    std::map<int, std::shared_ptr<platform::sim::SimAccessibilityElement>> windows;
};

// Builds the two entries that one report leaves behind: reported("x", true) gives "message x" and
// then "failed".
std::vector<std::string> reported(const std::string& text, bool failed) {
    return {"message " + text, failed ? "failed" : "not failed"};
}

// Inheriting from Environment lets the tests use its members directly. GoogleTest creates a new
// fixture for each test, so no state carries over. SetUp() already builds the view model, which is
// why tests about construction create a second Environment.
struct UtilityViewModelTest : ::testing::Test, Environment {
    void SetUp() override { make(); }
    fs::path historyFile() const { return home / ".local/share/Velmo/ClipboardHistory.bin"; }
    // The key is looked up apart from the file, because wiping the history has to remove both.
    bool historyKeyExists() const {
        return sim.keychain->contains("com.quintel.Velmo.clipboard-history", "local-encryption-key");
    }
    // Records one copied text through the history's poll, and waits until the store has it.
    void copyIntoHistory(const std::string& text) {
        sim.pasteboard->simulateCopyText(text);
        // Copying alone records nothing: the history notices the new contents at its next poll,
        // one interval later.
        sim.mainLoop->advance(ClipboardHistoryService::kPollInterval);
        ASSERT_TRUE(historySettled());
    }
    // The history's store is done with what it was given (on its worker).
    bool historySettled() {
        // Needed before looking at the file or the key, as the entry count can change before the
        // worker has finished. The result is false if the loop gives up waiting.
        return sim.mainLoop->runUntil([&] { return !viewModel->clipboardHistory()->isStoring(); });
    }
};

TEST_F(UtilityViewModelTest, StartsWithItsInitialValuesAndReadsTheOutsideState) {
    Environment other;
    // Device 1 is muted and made the default output before make(), so soundMuted is true from
    // construction and not because of a later change.
    other.sim.audioDevices->table[1] = {"Speakers", 2, true, true};
    other.sim.audioDevices->defaultOutput = 1;
    other.sim.finderExtension->enabled = true;
    other.make();
    const auto& vm = *other.viewModel;
    EXPECT_FALSE(vm.keepAwake.get());
    EXPECT_EQ(vm.keepAwakeMinutes.get(), 60);
    EXPECT_FALSE(vm.autoClearClipboard.get());
    EXPECT_FALSE(vm.clipboardHistoryEnabled.get());
    EXPECT_EQ(vm.clipboardHistoryCount.get(), 0);
    EXPECT_FALSE(vm.hideMouseCursor.get());
    EXPECT_FALSE(vm.centerMousePointer.get());
    EXPECT_TRUE(vm.soundMuted.get());
    EXPECT_FALSE(vm.microphoneMuted.get());
    EXPECT_TRUE(vm.isFinderExtensionEnabled.get());
    // The closing 0 is a choice too: it stands for keeping awake without a time limit.
    EXPECT_EQ(UtilityViewModel::allowedKeepAwakeMinutes, (std::array<int, 5>{15, 30, 60, 120, 0}));
    // Reading the outside state at construction is not an operation, so it leaves the result line
    // alone.
    EXPECT_TRUE(other.reports.empty());

    // Writing these fields directly announces nothing, so the new values show up only through
    // refreshExternalState().
    other.sim.finderExtension->enabled = false;
    other.sim.audioDevices->table[1].muted = false;
    other.viewModel->refreshExternalState();
    EXPECT_FALSE(vm.isFinderExtensionEnabled.get());
    EXPECT_FALSE(vm.soundMuted.get());
}

TEST_F(UtilityViewModelTest, AnnouncedExtensionChangesAreReadAtOnce) {
    int changes = 0;
    auto connection = viewModel->objectDidChange.connect([&] { ++changes; });
    // Unlike a direct write to the enabled field, this setter announces the change, and the view
    // model follows without a refresh.
    sim.finderExtension->setExtensionEnabled(true);
    EXPECT_TRUE(viewModel->isFinderExtensionEnabled.get());
    // The test asks for at least one notification and leaves their exact number open.
    EXPECT_GT(changes, 0);
    sim.finderExtension->setExtensionEnabled(false);
    EXPECT_FALSE(viewModel->isFinderExtensionEnabled.get());
}

TEST_F(UtilityViewModelTest, TheStoredHistorySettingSwitchesTheHistoryOnAtConstruction) {
    Environment other;
    // Stored before make(), because the test is about the view model picking the setting up by
    // itself.
    other.settings->setFlag(&AppSettings::clipboardHistoryEnabled, true);
    other.make();
    EXPECT_TRUE(other.viewModel->clipboardHistory()->isEnabled.get());
    EXPECT_TRUE(other.viewModel->clipboardHistoryEnabled.get());
    other.sim.pasteboard->simulateCopyText("hello");
    other.sim.mainLoop->advance(ClipboardHistoryService::kPollInterval);
    // The count follows the poll directly, so there is no need to wait until the entry is stored.
    EXPECT_EQ(other.viewModel->clipboardHistoryCount.get(), 1);
}

TEST_F(UtilityViewModelTest, AChangeOfTheFinderMenuSwitchesIsAChangeOfTheViewModel) {
    int willChange = 0;
    int didChange = 0;
    const auto will = viewModel->objectWillChange.connect([&] { ++willChange; });
    const auto did = viewModel->objectDidChange.connect([&] { ++didChange; });
    // The switch belongs to the nested settings object. The view model has to pass its change on,
    // or views that watch only the view model would not redraw.
    viewModel->finderMenuSettings()->setEnabled(true, FinderAction::copyPath);
    EXPECT_EQ(viewModel->finderMenuSettings()->enabledActions.get(), std::set<FinderAction>{FinderAction::copyPath});
    // One switch gives exactly one notification before and one after, so nothing is forwarded
    // twice.
    EXPECT_EQ(willChange, 1);
    EXPECT_EQ(didChange, 1);
    // These switches live in the app group's suite and not in the standard defaults that the other
    // settings use.
    EXPECT_EQ(viewModel->finderMenuSettings()->defaults(), sim.defaults->suite(platform::kAppGroupSuiteName));
}

// Keep awake.

TEST_F(UtilityViewModelTest, KeepAwakeSwitchesItselfOffAfterItsMinutesAndReportsIt) {
    viewModel->setKeepAwake(true);
    EXPECT_TRUE(viewModel->keepAwake.get());
    ASSERT_EQ(sim.powerAssertions->held().size(), 1u);
    // With the default of 60 minutes, 59 minutes and 59 seconds change nothing; the one second
    // that follows reaches the deadline.
    sim.mainLoop->advance(60min - 1s);
    EXPECT_TRUE(viewModel->keepAwake.get());
    EXPECT_TRUE(reports.empty());
    sim.mainLoop->advance(1s);
    EXPECT_FALSE(viewModel->keepAwake.get());
    EXPECT_TRUE(sim.powerAssertions->held().empty());
    EXPECT_EQ(reports, reported("Keep Awake udah dimatiin otomatis.", false));
    // The finished countdown must not linger as a pending task.
    EXPECT_FALSE(viewModel->hasKeepAwakeExitTask());
}

TEST_F(UtilityViewModelTest, KeepAwakeWithoutMinutesStaysOnWithoutAnyMessage) {
    // Zero means no limit, so no exit task is created and even 48 hours later the assertion is
    // still wanted.
    viewModel->keepAwakeMinutes = 0;
    viewModel->setKeepAwake(true);
    EXPECT_FALSE(viewModel->hasKeepAwakeExitTask());
    sim.mainLoop->advance(48h);
    EXPECT_TRUE(viewModel->keepAwake.get());
    EXPECT_TRUE(reports.empty());
}

TEST_F(UtilityViewModelTest, SwitchingKeepAwakeOffByHandCancelsTheAutomaticOff) {
    viewModel->keepAwakeMinutes = 15;
    viewModel->setKeepAwake(true);
    // Switching off at minute 10 of 15 leaves 5 minutes on the countdown. The two hours that
    // follow would bring out a timer that was not cancelled.
    sim.mainLoop->advance(10min);
    viewModel->setKeepAwake(false);
    EXPECT_FALSE(viewModel->hasKeepAwakeExitTask());
    sim.mainLoop->advance(2h);
    // A wake checks the deadline as well, so it must not bring back or report a countdown that was
    // cancelled.
    sim.systemEvents->simulate(SystemEvent::didWake);
    EXPECT_FALSE(viewModel->keepAwake.get());
    EXPECT_TRUE(reports.empty());
}

TEST_F(UtilityViewModelTest, SwitchingOnAgainKeepsTheOneAssertionAndRestartsTheCountdown) {
    viewModel->setKeepAwake(true);
    sim.mainLoop->advance(30min);
    // The second call comes at minute 30 and starts a new hour. At minute 89, well past the first
    // deadline, it is still on; at minute 90 it ends.
    viewModel->setKeepAwake(true);
    // The assertion already held is reused; a second one would keep the machine awake after the
    // first had been released.
    EXPECT_EQ(sim.powerAssertions->held().size(), 1u);
    sim.mainLoop->advance(59min);
    EXPECT_TRUE(viewModel->keepAwake.get());
    sim.mainLoop->advance(1min);
    EXPECT_FALSE(viewModel->keepAwake.get());
    EXPECT_EQ(reports, reported("Keep Awake udah dimatiin otomatis.", false));
}

TEST_F(UtilityViewModelTest, ARefusedAssertionLeavesKeepAwakeOffAndReportsTheServicesText) {
    // The refusal has to be in place before the switch, since the assertion is requested right
    // when keep awake is turned on.
    sim.powerAssertions->setRefusing(true);
    viewModel->setKeepAwake(true);
    EXPECT_FALSE(viewModel->keepAwake.get());
    // A countdown left behind here would later report an automatic switch-off for something that
    // never ran.
    EXPECT_FALSE(viewModel->hasKeepAwakeExitTask());
    EXPECT_EQ(reports, reported("Desktop belum bisa mulaiin Keep Awake.", true));
}

TEST_F(UtilityViewModelTest, AnAssertionTheSystemDropsLaterSwitchesKeepAwakeOffWithTheFailureText) {
    viewModel->keepAwakeMinutes = 15;
    viewModel->setKeepAwake(true);
    ASSERT_EQ(sim.powerAssertions->held().size(), 1u);
    sim.mainLoop->advance(5min);
    // The held assertions are keyed by their identifier, so this reports the loss of exactly the
    // one the view model owns.
    sim.powerAssertions->simulateLost(sim.powerAssertions->held().begin()->first);
    EXPECT_FALSE(viewModel->keepAwake.get());
    EXPECT_FALSE(viewModel->hasKeepAwakeExitTask());
    EXPECT_EQ(reports, reported("Desktop belum bisa mulaiin Keep Awake.", true));
    // Another assertion's loss, or a second report of the same one, changes nothing more.
    sim.powerAssertions->simulateLost(12345);
    EXPECT_EQ(reports, reported("Desktop belum bisa mulaiin Keep Awake.", true));
    // Switched on again, it holds a new assertion.
    viewModel->setKeepAwake(true);
    EXPECT_TRUE(viewModel->keepAwake.get());
    // The lost assertion must not count as held any more, or switching on again would request
    // nothing.
    EXPECT_EQ(sim.powerAssertions->held().size(), 1u);
}

TEST_F(UtilityViewModelTest, ACountdownThatPassedDuringASuspendEndsAtTheWake) {
    viewModel->keepAwakeMinutes = 15;
    viewModel->setKeepAwake(true);
    sim.mainLoop->advance(5min);
    // The machine sleeps past the deadline; its timers stand still meanwhile.
    sim.mainLoop->suspend(20min);
    sim.mainLoop->runUntilIdle();
    EXPECT_TRUE(viewModel->keepAwake.get());
    // The wake compares the deadline with the time that has really passed and ends keep awake
    // without waiting for the timer.
    sim.systemEvents->simulate(SystemEvent::didWake);
    EXPECT_FALSE(viewModel->keepAwake.get());
    EXPECT_EQ(reports, reported("Keep Awake udah dimatiin otomatis.", false));
    // The stale timer finds nothing left to do.
    sim.mainLoop->advance(1h);
    // Two entries are one report, so the switch-off was not announced a second time.
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(UtilityViewModelTest, AWakeBeforeTheDeadlineKeepsTheCountdownGoing) {
    viewModel->keepAwakeMinutes = 30;
    viewModel->setKeepAwake(true);
    sim.mainLoop->suspend(10min);
    // Ten of the thirty minutes have passed, so this wake must leave keep awake on.
    sim.systemEvents->simulate(SystemEvent::didWake);
    EXPECT_TRUE(viewModel->keepAwake.get());
    // The timer stood still for the 10 minutes: the deadline itself ends it.
    sim.mainLoop->advance(20min);
    EXPECT_FALSE(viewModel->keepAwake.get());
}

// The clipboard, auto-clear and the history.

TEST_F(UtilityViewModelTest, ClearingTheClipboardIsNotCountedAsACopyByAutoClear) {
    viewModel->setAutoClearClipboard(true);
    sim.pasteboard->simulateCopyText("secret");
    viewModel->clearClipboard();
    // Clearing changes the pasteboard's change count too. The service takes over the new count, so
    // the view model's own clear does not look like a fresh copy.
    EXPECT_EQ(viewModel->clipboardService()->observedChangeCount, sim.pasteboard->changeCount());
    EXPECT_EQ(reports, reported("Clipboard udah dikosongin.", false));
    // Taken after the manual clear, so a further clear by the auto-clear timer would raise it.
    const int clears = sim.pasteboard->clearCount();
    sim.mainLoop->advance(2min);
    EXPECT_EQ(sim.pasteboard->clearCount(), clears);
}

TEST_F(UtilityViewModelTest, AutoClearWhileTheHistoryRecordsWipesTheHistoryForGood) {
    viewModel->setClipboardHistoryEnabled(true);
    copyIntoHistory("first");
    // These three checks make sure there is an entry, a file and a key to lose; without them the
    // later checks could pass on a history that never existed.
    ASSERT_EQ(viewModel->clipboardHistoryCount.get(), 1);
    ASSERT_TRUE(fs::exists(historyFile()));
    ASSERT_TRUE(historyKeyExists());

    // Auto-clear and a recording history exclude each other. Turning auto-clear on therefore
    // switches the history off and deletes what it had stored.
    viewModel->toggleAutoClearClipboard();
    EXPECT_TRUE(viewModel->autoClearClipboard.get());
    EXPECT_FALSE(viewModel->clipboardHistoryEnabled.get());
    EXPECT_EQ(viewModel->clipboardHistoryCount.get(), 0);
    // The count is zero at once, but file and key are removed on the worker, so the test waits
    // before it looks for them.
    ASSERT_TRUE(historySettled());
    EXPECT_FALSE(fs::exists(historyFile()));
    EXPECT_FALSE(historyKeyExists());
    // The setting goes off as well, both in memory and in the defaults; otherwise the next
    // construction would switch the history on again.
    EXPECT_FALSE(settings->clipboardHistoryEnabled.get());
    EXPECT_EQ(settings->defaults()->boolean("clipboard.history.enabled"), false);
    EXPECT_EQ(reports, reported("Auto Clear Clipboard aktif.", false));
    // Nothing is recorded any more.
    copyIntoHistory("second");
    EXPECT_EQ(viewModel->clipboardHistoryCount.get(), 0);
}

TEST_F(UtilityViewModelTest, AutoClearWhileTheHistoryIsPausedKeepsItsEntriesFileAndKey) {
    viewModel->setClipboardHistoryEnabled(true);
    copyIntoHistory("kept");
    // Switching the history off only pauses it, so its entry, file and key are still there when
    // auto-clear starts.
    viewModel->setClipboardHistoryEnabled(false);
    viewModel->toggleAutoClearClipboard();
    EXPECT_TRUE(viewModel->autoClearClipboard.get());
    EXPECT_EQ(viewModel->clipboardHistoryCount.get(), 1);
    EXPECT_TRUE(fs::exists(historyFile()));
    EXPECT_TRUE(historyKeyExists());
    viewModel->toggleAutoClearClipboard();
    // The last entry is the flag, so the message sits one before it. The flag is recorded again
    // although both reports say "not failed".
    EXPECT_EQ(reports.at(reports.size() - 2), "message Auto Clear Clipboard nonaktif.");
}

TEST_F(UtilityViewModelTest, SwitchingTheHistoryOnStopsAutoClearSilentlyAndStoresTheSetting) {
    // setAutoClearClipboard() reports nothing, in contrast to the toggle, so any entry in the list
    // would come from switching the history on.
    viewModel->setAutoClearClipboard(true);
    viewModel->setClipboardHistoryEnabled(true);
    EXPECT_FALSE(viewModel->autoClearClipboard.get());
    // The view model's value and the service's own state are checked apart, because a service
    // still running would clear what the history is meant to keep.
    EXPECT_FALSE(viewModel->clipboardService()->isAutoClearActive());
    EXPECT_TRUE(viewModel->clipboardHistoryEnabled.get());
    EXPECT_EQ(settings->defaults()->boolean("clipboard.history.enabled"), true);
    EXPECT_TRUE(reports.empty());
}

TEST_F(UtilityViewModelTest, ClearingTheHistoryDeletesItsStoreWhetherOnOrOff) {
    viewModel->setClipboardHistoryEnabled(true);
    copyIntoHistory("a");
    // Clearing is tried while the history is off, to show that it does not depend on recording.
    viewModel->setClipboardHistoryEnabled(false);
    viewModel->clearClipboardHistory();
    EXPECT_EQ(viewModel->clipboardHistoryCount.get(), 0);
    ASSERT_TRUE(historySettled());
    EXPECT_FALSE(fs::exists(historyFile()));
    EXPECT_FALSE(historyKeyExists());
    EXPECT_EQ(reports, reported("Clipboard History udah dikosongin.", false));
}

TEST_F(UtilityViewModelTest, RestoringAFilesEntryWhoseFilesAreAllGoneFails) {
    ClipboardHistoryEntry entry;
    entry.kind = ClipboardHistoryKind::files;
    entry.value = "gone.txt";
    entry.filePaths = {(home / "gone.txt").string()};
    // Putting the entry straight into the list avoids a real copy, so a path can be used that
    // never existed.
    viewModel->clipboardHistory()->entries = {entry};
    EXPECT_FALSE(viewModel->restoreClipboardHistory(entry));
    // Restoring fails because none of the entry's files is left, and the text is the one for an
    // entry that has gone.
    EXPECT_EQ(reports, reported("Item ini udah nggak ada di Clipboard History.", true));

    testkit::writeFile(home / "here.txt", "x");
    // The same entry with an existing file can be restored, so the failure above came from the
    // missing file alone.
    entry.filePaths = {(home / "here.txt").string()};
    viewModel->clipboardHistory()->entries = {entry};
    EXPECT_TRUE(viewModel->restoreClipboardHistory(entry));
    // Still only the two entries of the failure: a successful restore reports nothing.
    EXPECT_EQ(reports.size(), 2u);
}

// Shortcuts.

TEST_F(UtilityViewModelTest, ReloadingRegistersWhatItCanReportsTheConflictOnceAndKeepsBothAssignments) {
    // Assigning in the settings only stores the shortcut; it is registered when reloadShortcuts()
    // runs.
    settings->assignShortcut(KeyboardShortcut(40, KeyboardShortcut::Modifiers::command),
                             ShortcutAction::clearClipboard);
    settings->assignShortcut(KeyboardShortcut(8, KeyboardShortcut::Modifiers::option),
                             ShortcutAction::pickColor);
    // Only the second combination is taken, so the reload has one shortcut it can register and one
    // it cannot.
    sim.hotKeys->takeBySystem({8, KeyboardShortcut::Modifiers::option});
    std::optional<bool> allRegistered;
    viewModel->reloadShortcuts([&](bool all) { allRegistered = all; });
    // One refusal is enough to make the overall answer false, though the other shortcut was
    // registered.
    EXPECT_EQ(allRegistered, false);
    EXPECT_EQ(sim.hotKeys->registrations().size(), 1u);
    EXPECT_EQ(viewModel->shortcutManager()->registeredShortcuts().count(ShortcutAction::clearClipboard), 1u);
    // The refused assignment is kept in the settings, so a conflict does not cost the user the
    // stored choice.
    EXPECT_EQ(settings->shortcutAssignments.get().size(), 2u);
    EXPECT_EQ(reports,
              reported("Beberapa shortcut bentrok sama desktop atau aplikasi lain. Rekam kombinasi baru, ya.",
                       true));
}

TEST_F(UtilityViewModelTest, StoredShortcutsAreRegisteredAtConstruction) {
    Environment other;
    // The assignment is in the store before make(), so no call of setShortcut() is involved in
    // registering it.
    other.settings->assignShortcut(KeyboardShortcut(40, 9), ShortcutAction::showDesktop);
    other.make();
    ASSERT_EQ(other.sim.hotKeys->registrations().size(), 1u);
    EXPECT_EQ(other.viewModel->shortcut(ShortcutAction::showDesktop), KeyboardShortcut(40, 9));
    // An action without an assignment gives an empty optional and not some default combination.
    EXPECT_EQ(other.viewModel->shortcut(ShortcutAction::pickColor), std::nullopt);
}

TEST_F(UtilityViewModelTest, SettingAShortcutRegistersAndStoresItAndNoneRemovesIt) {
    const KeyboardShortcut shortcut(40, 9);
    viewModel->setShortcut(shortcut, ShortcutAction::centerAllWindows);
    EXPECT_EQ(viewModel->shortcut(ShortcutAction::centerAllWindows), shortcut);
    EXPECT_EQ(sim.hotKeys->registrations().size(), 1u);
    // Registering alone would not outlast the program, so the assignment has to reach the defaults
    // too.
    EXPECT_NE(settings->defaults()->data("shortcuts.assignments"), std::nullopt);
    viewModel->setShortcut(std::nullopt, ShortcutAction::centerAllWindows);
    EXPECT_EQ(viewModel->shortcut(ShortcutAction::centerAllWindows), std::nullopt);
    // Removing has to release the hot key at the system as well as the manager's own entry; both
    // are checked.
    EXPECT_TRUE(sim.hotKeys->registrations().empty());
    EXPECT_TRUE(viewModel->shortcutManager()->registeredShortcuts().empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(UtilityViewModelTest, ARefusedShortcutIsReportedAndTheOldAssignmentStays) {
    const KeyboardShortcut old(40, 9);
    const KeyboardShortcut taken(8, 1);
    const KeyboardShortcut other(4, 1);
    viewModel->setShortcut(old, ShortcutAction::isolateWindow);
    // Taken only after the old shortcut is in place, so there is a working assignment that the
    // refusal could damage.
    sim.hotKeys->takeBySystem({taken.keyCode, taken.modifiers.rawValue});
    viewModel->setShortcut(taken, ShortcutAction::isolateWindow);
    EXPECT_EQ(reports,
              reported("Shortcut ini udah dipake desktop atau aplikasi lain. Coba kombinasi lain.", true));
    EXPECT_EQ(viewModel->shortcut(ShortcutAction::isolateWindow), old);
    // Both the settings and the manager still have the old shortcut, so trying a new one must not
    // give up the old one first.
    EXPECT_EQ(viewModel->shortcutManager()->registeredShortcuts().at(ShortcutAction::isolateWindow), old);

    // A combination another action keeps in the settings is refused, even while its hot key is not
    // registered; nothing is stored or registered.
    settings->assignShortcut(other, ShortcutAction::pickColor);
    viewModel->setShortcut(other, ShortcutAction::isolateWindow);
    EXPECT_EQ(lastMessage(), "Shortcut ini udah dipake buat aksi lain di Velmo. Coba kombinasi lain.");
    EXPECT_EQ(viewModel->shortcut(ShortcutAction::isolateWindow), old);
    EXPECT_EQ(sim.hotKeys->registrations().size(), 1u);
}

// A desktop that asks the user answers later: nothing is stored or reported before its answer.
TEST_F(UtilityViewModelTest, AShortcutIsStoredOnceGrantedAndReloadingReportsOnceEveryAnswerIsIn) {
    sim.hotKeys->holdAnswers(true);
    viewModel->setShortcut(KeyboardShortcut(40, 9), ShortcutAction::clearClipboard);
    // While the request is open the store is unchanged, so a pending shortcut does not yet show as
    // assigned.
    EXPECT_EQ(viewModel->shortcut(ShortcutAction::clearClipboard), std::nullopt);
    viewModel->setShortcut(KeyboardShortcut(8, 1), ShortcutAction::pickColor);
    // The held requests are answered in the order they were made: first the one for
    // clearClipboard, then the one for pickColor.
    sim.hotKeys->answerHeld(true);
    EXPECT_EQ(viewModel->shortcut(ShortcutAction::clearClipboard), KeyboardShortcut(40, 9));
    sim.hotKeys->answerHeld(false);
    EXPECT_EQ(viewModel->shortcut(ShortcutAction::pickColor), std::nullopt);
    EXPECT_EQ(reports,
              reported("Shortcut ini udah dipake desktop atau aplikasi lain. Coba kombinasi lain.", true));

    reports.clear();
    // Stored directly, because the refused request left no assignment, and the reload needs two to
    // ask for.
    settings->assignShortcut(KeyboardShortcut(8, 1), ShortcutAction::pickColor);
    std::optional<bool> allRegistered;
    viewModel->reloadShortcuts([&](bool all) { allRegistered = all; });
    ASSERT_EQ(sim.hotKeys->heldCount(), 2u);
    // After one of two answers the callback has not run and nothing is reported, even though the
    // refusal is already known.
    sim.hotKeys->answerHeld(false);
    EXPECT_EQ(allRegistered, std::nullopt);
    EXPECT_TRUE(reports.empty());
    sim.hotKeys->answerHeld(true);
    // The last answer was a grant, yet the result is false: the answers are combined, and the last
    // one does not decide alone.
    EXPECT_EQ(allRegistered, false);
    EXPECT_EQ(reports,
              reported("Beberapa shortcut bentrok sama desktop atau aplikasi lain. Rekam kombinasi baru, ya.",
                       true));
    // A refused assignment stays stored: the user records a new one.
    EXPECT_EQ(settings->shortcutAssignments.get().size(), 2u);
}

// Every shortcut runs its own operation: each row presses one action's shortcut on a fresh machine with
// two applications (the second frontmost), two output devices and the sampler closed.
TEST(UtilityViewModelShortcuts, EachShortcutRunsItsOperation) {
    struct Row {
        ShortcutAction action;
        std::string message;  // empty: nothing reported
        std::function<void(Environment&)> check;
    };
    const std::string permissionText =
        "Aktifkan izin Accessibility untuk Velmo: di Linux izin ini cuma ada di sesi X11. Login lewat sesi "
        "X11, lalu coba lagi.";
    const std::vector<Row> rows = {
        {ShortcutAction::clearClipboard, "Clipboard udah dikosongin.",
         [](Environment& e) { EXPECT_FALSE(e.sim.pasteboard->hasContents()); }},
        {ShortcutAction::toggleAutoClearClipboard, "Auto Clear Clipboard aktif.",
         [](Environment& e) { EXPECT_TRUE(e.viewModel->autoClearClipboard.get()); }},
        {ShortcutAction::startScreenSaver, "Screen saver dimulai.",
         [](Environment& e) { EXPECT_EQ(e.sim.screenSaver->startCount(), 1); }},
        {ShortcutAction::sleepDisplays, "Display dimatikan.",
         [](Environment& e) {
             // The exact argument list also shows that the tool ran once and not several times.
             EXPECT_EQ(e.sim.processes->argumentsOf("/usr/bin/xset"),
                       (std::vector<std::vector<std::string>>{{"dpms", "force", "off"}}));
         }},
        {ShortcutAction::showDesktop, "",
         [](Environment& e) { EXPECT_TRUE(e.sim.showDesktop->isShowingDesktop()); }},
        {ShortcutAction::centerAllWindows, "Semua window udah dibalikin ke tengah.",
         [](Environment& e) { EXPECT_FALSE(e.minimized(1) || e.minimized(2) || e.hidden(1)); }},
        {ShortcutAction::minimizeAll, "",
         [](Environment& e) { EXPECT_TRUE(e.minimized(1) && e.minimized(2)); }},
        {ShortcutAction::minimizeAllExceptActive, "",
         [](Environment& e) { EXPECT_TRUE(e.minimized(1) && !e.minimized(2) && !e.hidden(1)); }},
        {ShortcutAction::isolateWindow, "",
         [](Environment& e) { EXPECT_TRUE(e.hidden(1) && !e.minimized(1) && !e.minimized(2)); }},
        {ShortcutAction::closeAllFinderWindows, "File manager lagi nggak jalan.",
         [](Environment& e) { EXPECT_EQ(e.sim.colorSampler->showCount(), 0); }},
        {ShortcutAction::pickColor, "", [](Environment& e) { EXPECT_TRUE(e.sim.colorSampler->isShowing()); }},
        {ShortcutAction::toggleSoundMute, "",
         [](Environment& e) { EXPECT_TRUE(e.viewModel->soundMuted.get()); }},
        {ShortcutAction::toggleMicrophoneMute, "",
         [](Environment& e) { EXPECT_TRUE(e.viewModel->microphoneMuted.get()); }},
        {ShortcutAction::cycleAudioOutput, "Audio output sekarang: Headphones.",
         [](Environment& e) { EXPECT_EQ(e.sim.audioDevices->defaultOutput, 2u); }},
        {ShortcutAction::showClipboardHistory, "", [](Environment&) {}},
        {ShortcutAction::showMenuBarAccess, "", [](Environment&) {}},
    };
    // An action added without a row of its own makes this fail before any row runs.
    ASSERT_EQ(rows.size(), allShortcutActions.size());
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.action)));
        Environment e;
        e.sim.pasteboard->simulateCopyText("copied");
        // Two unmuted outputs, with device 1 as the default, let the mute rows see a change to
        // muted and let the cycle move on to device 2.
        e.sim.audioDevices->table[1] = {"Speakers", 2, true, false};
        e.sim.audioDevices->table[2] = {"Headphones", 2, true, false};
        e.sim.audioDevices->defaultOutput = 1;
        e.sim.audioDevices->defaultInput = 1;
        // The tool's outcome is prepared beforehand, since the row for sleepDisplays starts it
        // from inside the shortcut.
        e.sim.processes->setResult("/usr/bin/xset", {"dpms", "force", "off"}, SimProcessLauncher::exited(0));
        e.addApplication(1);
        // Added last and so frontmost: "all except active" must spare application 2, and isolating
        // must hide application 1.
        e.addApplication(2);
        e.make();
        std::vector<std::string> hooks;
        // Both hooks write to one list, so a row also notices when the wrong one is called.
        e.viewModel->onShowClipboardHistory = [&] { hooks.emplace_back("clipboard history"); };
        e.viewModel->onShowMenuBarAccess = [&] { hooks.emplace_back("menu bar access"); };
        const KeyboardShortcut shortcut(
            40, KeyboardShortcut::Modifiers::command | KeyboardShortcut::Modifiers::shift);
        // The same combination can serve each row, because each has an environment of its own.
        e.viewModel->setShortcut(shortcut, row.action);
        // Pressing at the simulated system takes the whole way through registration and dispatch;
        // calling the operation directly would not notice a wrong mapping.
        ASSERT_TRUE(e.sim.hotKeys->press({shortcut.keyCode, shortcut.modifiers.rawValue}));
        // Rows without a message do not wait at all. The others wait for a report or a started
        // process, whichever comes first.
        e.sim.mainLoop->runUntil([&] {
            return !e.sim.processes->requests().empty() || row.message.empty() || !e.reports.empty();
        });
        // The wait may have ended at the start of the process, before its outcome was reported, so
        // the loop is run until nothing is left to do.
        e.sim.mainLoop->runUntilIdle();
        if (row.message.empty())
            EXPECT_TRUE(e.reports.empty());
        else
            EXPECT_EQ(e.lastMessage(), row.message);
        row.check(e);
        // Compared for each row, so the actions without a hook also prove that they open neither
        // view.
        const std::vector<std::string> expectedHooks =
            row.action == ShortcutAction::showClipboardHistory ? std::vector<std::string>{"clipboard history"}
            : row.action == ShortcutAction::showMenuBarAccess  ? std::vector<std::string>{"menu bar access"}
                                                               : std::vector<std::string>{};
        EXPECT_EQ(hooks, expectedHooks);
    }
}

TEST_F(UtilityViewModelTest, AHookPressedBeforeItIsSetDoesNothing) {
    viewModel->setShortcut(KeyboardShortcut(9, 1), ShortcutAction::showClipboardHistory);
    // The press finds a registered hot key and is delivered; it is only the missing hook that
    // makes it do nothing.
    ASSERT_TRUE(sim.hotKeys->press({9, 1}));
    sim.mainLoop->runUntilIdle();
    EXPECT_TRUE(reports.empty());
    int shown = 0;
    // Setting the hook after registration is enough, so it has to be looked up at each press and
    // not copied when the shortcut is registered.
    viewModel->onShowClipboardHistory = [&] { ++shown; };
    sim.hotKeys->press({9, 1});
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(shown, 1);
}

// The result line.

TEST_F(UtilityViewModelTest, ReportsSetTheMessageFirstAndNothingOnceTheStoreIsGone) {
    // A fresh view model has no window change to undo, which gives a failure to set beside the
    // success that follows.
    viewModel->undoWindowChanges();
    viewModel->clearClipboard();
    // Four entries in a fixed order: each message comes before its flag, and the first report
    // before the second.
    std::vector<std::string> expected = reported("Belum ada perubahan window yang bisa dibatalin.", true);
    for (const auto& line : reported("Clipboard udah dikosongin.", false)) expected.push_back(line);
    EXPECT_EQ(reports, expected);

    // Stored while the settings still exist, so that the empty answer further down comes from the
    // missing store and not from a missing assignment.
    settings->assignShortcut(KeyboardShortcut(40, 9), ShortcutAction::clearClipboard);
    std::weak_ptr<AppSettings> weak = settings;
    reports.clear();
    // The observers listen to signals of the store, so they are let go before it.
    messageObserver.reset();
    flagObserver.reset();
    settings.reset();
    // Expiry proves that the view model does not own the settings; a strong reference inside it
    // would keep them alive here.
    ASSERT_TRUE(weak.expired());
    sim.pasteboard->simulateCopyText("x");
    viewModel->clearClipboard();  // its own effect still happens
    EXPECT_FALSE(sim.pasteboard->hasContents());
    viewModel->setKeepAwake(true);
    viewModel->cycleAudioOutput();
    EXPECT_EQ(viewModel->shortcut(ShortcutAction::clearClipboard), std::nullopt);
    // Without a store the assignment could not be kept, so the hot key is not registered either.
    viewModel->setShortcut(KeyboardShortcut(40, 9), ShortcutAction::pickColor);
    EXPECT_TRUE(sim.hotKeys->registrations().empty());
    std::optional<bool> allRegistered;
    viewModel->reloadShortcuts([&](bool all) { allRegistered = all; });
    // With no store there are no assignments to register, and nothing refused counts as everything
    // registered.
    EXPECT_EQ(allRegistered, true);
}

TEST_F(UtilityViewModelTest, DisplaySleepReportsWhenTheToolsOutcomeArrives) {
    // The tool ends with exit code 1 and a text of its own, and that text is what the report
    // should show.
    sim.processes->setResult("/usr/bin/xset", {"dpms", "force", "off"},
                             SimProcessLauncher::exited(1, "no DPMS"));
    viewModel->sleepDisplays();
    // Starting the tool is not yet a result; a report at this point would claim something still
    // unknown.
    EXPECT_TRUE(reports.empty());
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(reports, reported("no DPMS", true));
}

// Each screen utility the session or the desktop cannot run fails with its own cause, without running
// anything: a Wayland session, an X server without display power control (where the tool would end
// well though nothing happened), a window manager without the show-desktop mode, a desktop that takes
// no screenshots for programs.
TEST(UtilityViewModelScreen, EachFailureNamesItsCauseAndRunsNothing) {
    using Run = std::function<void(UtilityViewModel&)>;
    const Run sleep = [](UtilityViewModel& vm) { vm.sleepDisplays(); };
    const Run showDesktop = [](UtilityViewModel& vm) { vm.showDesktop(); };
    const Run capture = [](UtilityViewModel& vm) { vm.captureScreenshot(ScreenCaptureMode::area); };
    const struct Case {
        const char* what;
        // Applied to the host before make(), so the view model meets this kind of session from its
        // construction on.
        std::function<void(SimHost&)> session;
        Run run;
        std::string text;
    } cases[] = {
        {"sleep under Wayland", [](SimHost& sim) { sim.playWaylandSession(); }, sleep,
         UtilityViewModel::kDisplaySleepSessionText},
        {"sleep without DPMS", [](SimHost& sim) { sim.displays->setCanSleep(false); }, sleep,
         UtilityViewModel::kDisplaySleepUnsupportedText},
        {"show desktop under Wayland", [](SimHost& sim) { sim.playWaylandSession(); }, showDesktop,
         ScreenService::kShowDesktopSessionText},
        {"show desktop without the mode",
         [](SimHost& sim) {
             // Trust is granted so that a missing permission cannot be the cause, which leaves the
             // missing mode as the only reason to fail.
             sim.accessibility->setProcessTrusted(true);
             sim.showDesktop->setAvailable(false);
         },
         showDesktop, ScreenService::kShowDesktopUnsupportedText},
        {"capture without the desktop's screenshots", [](SimHost& sim) { sim.playWaylandSession(false); },
         capture, ScreenCaptureService::kSessionUnavailableText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Environment env;
        c.session(env.sim);
        // The tool would succeed if it were started, so a failure has to come from a check made
        // before running it.
        env.sim.processes->setResult("/usr/bin/xset", {"dpms", "force", "off"},
                                     SimProcessLauncher::exited(0));
        env.make();
        c.run(*env.viewModel);
        // Waits at most one second, since some causes may be reported only after the loop has run.
        env.sim.mainLoop->runUntil([&] { return !env.reports.empty(); }, 1s);
        EXPECT_EQ(env.reports, reported(c.text, true));
        EXPECT_TRUE(env.sim.processes->argumentsOf("/usr/bin/xset").empty());
        EXPECT_EQ(env.sim.showDesktop->toggleCount(), 0);
        // A session may have no screen capturer at all, so the pointer is tested before its
        // requests are read.
        EXPECT_TRUE(!env.sim.screenCapturer || env.sim.screenCapturer->requests().empty());
    }
}

// What the pages and the menu lock with: nothing while the session can, the reason once it cannot;
// the captures' reason follows the desktop's answer, which comes later.
TEST(UtilityViewModelScreen, TheLockReasonsFollowTheSessionAndTheDesktopsAnswer) {
    Environment x11;
    x11.make();
    EXPECT_EQ(x11.viewModel->displaySleepUnavailableText(), std::nullopt);
    EXPECT_EQ(x11.viewModel->showDesktopUnavailableText(), std::nullopt);
    EXPECT_EQ(x11.viewModel->capturesUnavailableText.get(), std::nullopt);

    Environment wayland;
    wayland.sim.playWaylandSession();
    // No value means the desktop has not answered yet, which is different from a refusal.
    wayland.sim.screenCapturer->answerAvailability(std::nullopt);
    wayland.make();
    EXPECT_EQ(wayland.viewModel->displaySleepUnavailableText(), UtilityViewModel::kDisplaySleepSessionText);
    EXPECT_EQ(wayland.viewModel->showDesktopUnavailableText(), ScreenService::kShowDesktopSessionText);
    // An open answer does not lock the captures; only a definite no gives a reason.
    EXPECT_EQ(wayland.viewModel->capturesUnavailableText.get(), std::nullopt);
    int changes = 0;
    const auto observed = wayland.viewModel->objectDidChange.connect([&] { ++changes; });
    // The refusal comes after construction, so the value has to change and the change has to be
    // announced for pages that are already open.
    wayland.sim.screenCapturer->answerAvailability(false);
    EXPECT_EQ(wayland.viewModel->capturesUnavailableText.get(),
              ScreenCaptureService::kSessionUnavailableText);
    EXPECT_GT(changes, 0);
}

// File manager actions.

TEST_F(UtilityViewModelTest, FinderActionsReportTheirLineExceptTheSilentOnes) {
    for (auto action : allFinderActions) {
        // The silent actions are spelled out and compared with every action, so a change in either
        // direction shows up here.
        const bool silent =
            action == FinderAction::copyContents || action == FinderAction::newTextFile ||
            action == FinderAction::newMarkdownFile || action == FinderAction::newWordDocument ||
            action == FinderAction::newExcelSpreadsheet ||
            action == FinderAction::newPowerPointPresentation || action == FinderAction::openInTerminal;
        EXPECT_EQ(UtilityViewModel::isSilentOnSuccess(action), silent) << rawValue(action);
    }

    struct Row {
        FinderAction action;
        fs::path item;
        std::vector<std::string> expected;
    };
    const fs::path folder = home / "work";
    testkit::writeFile(folder / "notes.txt", "hello");
    const std::vector<Row> rows = {
        {FinderAction::copyPath, folder / "notes.txt", reported("Path udah dicopy.", false)},
        {FinderAction::copyContents, folder / "notes.txt", {}},
        {FinderAction::newTextFile, folder, {}},
        {FinderAction::copyFolderTree, folder / "missing", {}},  // replaced below by the failure's text
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.action)));
        reports.clear();
        // The panel's answer is queued before the action, because the action asks for its item
        // while it runs.
        sim.filePanels->chooseNext({row.item});
        viewModel->performFinderAction(row.action);
        // The missing folder has to fail, but only the flag is checked, so the wording of that
        // failure stays open.
        if (row.action == FinderAction::copyFolderTree) {
            ASSERT_EQ(reports.size(), 2u);
            EXPECT_EQ(reports[1], "failed");
        } else {
            EXPECT_EQ(reports, row.expected);
        }
    }
    // A silent action leaves no entry to check, so the new file itself shows that it ran.
    EXPECT_TRUE(fs::exists(folder / "Untitled.txt"));

    reports.clear();
    // Cancelling the panel is neither success nor failure, so no report may follow.
    sim.filePanels->cancelNext();
    viewModel->performFinderAction(FinderAction::copyPath);
    EXPECT_TRUE(reports.empty());
}

// Cleanup.

TEST_F(UtilityViewModelTest, CleanupStopsWhatRunsButLeavesShortcutsAndTheHistorySetting) {
    viewModel->setShortcut(KeyboardShortcut(40, 9), ShortcutAction::clearClipboard);
    viewModel->setClipboardHistoryEnabled(true);
    viewModel->setKeepAwake(true);
    // The services and the view model's values are switched on separately here, so cleanup has to
    // reset both sides.
    viewModel->pointerService()->setHideWhenIdle(true);
    viewModel->pointerService()->setCenterAfterWake(true);
    viewModel->hideMouseCursor = true;
    viewModel->centerMousePointer = true;

    viewModel->cleanup();
    EXPECT_FALSE(viewModel->keepAwake.get());
    EXPECT_TRUE(sim.powerAssertions->held().empty());
    EXPECT_FALSE(viewModel->hasKeepAwakeExitTask());
    EXPECT_FALSE(viewModel->autoClearClipboard.get());
    EXPECT_FALSE(viewModel->clipboardHistory()->isEnabled.get());
    EXPECT_FALSE(viewModel->clipboardHistoryEnabled.get());
    // The history stops, but its stored setting stays on, so a later start can take up recording
    // again.
    EXPECT_EQ(settings->defaults()->boolean("clipboard.history.enabled"), true);
    EXPECT_FALSE(viewModel->pointerService()->hidesWhenIdle());
    EXPECT_FALSE(viewModel->pointerService()->centersAfterWake());
    EXPECT_FALSE(viewModel->hideMouseCursor.get());
    EXPECT_FALSE(viewModel->centerMousePointer.get());
    // The shortcut outlasts cleanup: its hot key is still registered at the system.
    EXPECT_EQ(sim.hotKeys->registrations().size(), 1u);
    // Two hours go past the default 60 minutes, so a countdown that cleanup had missed would
    // report itself.
    sim.mainLoop->advance(2h);
    EXPECT_TRUE(reports.empty());
}

TEST_F(UtilityViewModelTest, NothingRunsForAViewModelThatIsGone) {
    viewModel->setShortcut(KeyboardShortcut(40, 9), ShortcutAction::clearClipboard);
    viewModel->setKeepAwake(true);
    // Holding the manager keeps it alive beyond the view model, with the handlers it was given.
    const auto manager = viewModel->shortcutManager();
    viewModel.reset();
    // The handler is called after its view model is gone, so it has to notice that and do nothing.
    manager->invoke(hotKeyIdentifier(ShortcutAction::clearClipboard));
    // Passes the deadline of the keep awake that was never switched off; neither the timer nor the
    // wake may reach the destroyed view model.
    sim.mainLoop->advance(2h);
    sim.systemEvents->simulate(SystemEvent::didWake);
    EXPECT_TRUE(reports.empty());
    // The wake observer is checked by count too, because an observer that stayed behind and did
    // nothing would leave no report.
    EXPECT_EQ(sim.systemEvents->observerCount(SystemEvent::didWake), 0u);
}

}  // namespace
}  // namespace velmo
