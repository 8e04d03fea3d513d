// The runtime's actions on the settings as a whole, on the simulated host: each one's result line and
// flags, the backup file through the scripted panels, and the login item's failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"

using namespace velmo;
using platform::Permission;
namespace fs = std::filesystem;

namespace {

// Each test here scripts the simulated host first (the next panel answer, a login item failure, a
// taken shortcut), then calls one action on the runtime and reads the outcome back. The outcome
// has two parts in the shared settings object, the result line and the failed flag, and is often
// checked against the stored defaults and the simulated system too. The order matters, because a
// scripted answer is used up by the call that follows it. Steps inside one test share a runtime,
// so a later step starts from the line and settings the earlier one left.
constexpr auto restoreFlags = {
    &AppSettings::restoreFinderBackspace,      &AppSettings::restoreFinderCutPaste,
    &AppSettings::restoreFinderOpenWithReturn, &AppSettings::restoreFineMediaControls,
    &AppSettings::restoreSmoothScrolling,      &AppSettings::restoreReverseScroll};

// Members are built from top to bottom: the host needs the folder, the runtime needs the host, and
// the two references point into objects reached through the runtime. Moving a member above one
// that it uses would read it before it exists.
struct SettingsActions : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<AppRuntime> runtime = AppRuntime::make(sim.host());
    AppSettings& settings = *runtime->settings();
    SetupAssistantModel& setup = *runtime->setupAssistant();
    // The same defaults domain the runtime's settings write to, so a test can tell a value held in
    // memory from one that was really stored.
    std::shared_ptr<platform::sim::SimDefaults> standard = sim.defaults->domain("com.quintel.Velmo");

    void SetUp() override { setup.dismiss(); }  // the fresh home's first-run sheet

    // An empty optional means that no line is showing, which is different from an empty text.
    std::optional<std::string> message() const { return settings.operationMessage.get(); }
    // A backup document with every member, as an export of the given settings would write it.
    fs::path writeBackup(const std::string& name,
                         const std::function<void(nlohmann::json&)>& change = nullptr) {
        // A separate store keeps the building of a backup away from the runtime's own domain. It
        // starts empty, so the snapshot holds default values.
        auto defaults = std::make_shared<platform::sim::SimDefaults>("elsewhere");
        auto document = AppSettings(defaults).snapshot().toJSON();
        // Set explicitly so that an unchanged backup brings no menu actions; the setup assistant
        // case that needs nothing relies on this.
        document["finderMenuActions"] = nlohmann::json::array();
        // Runs last, so a test can override any member, the empty menu included. The check is
        // needed because calling an empty std::function throws.
        if (change) change(document);
        const auto file = home / name;
        testkit::writeFile(file, document.dump());
        return file;
    }
    // The choice has to be queued before the import starts, since the panel takes its answer
    // during that call.
    void importFile(const fs::path& file) {
        sim.filePanels->chooseNext({file});
        runtime->importSettings();
    }
    // Called before a test's first restore, so that a restore finds both grants in place.
    void grantInput() {
        sim.permissions->setGranted(Permission::accessibility, true);
        sim.permissions->setGranted(Permission::inputMonitoring, true);
    }
};

}  // namespace

TEST_F(SettingsActions, LaunchAtLoginFollowsTheSystemAndReportsEachOutcome) {
    // A saved tweak must exist before the switch goes on, because the startup restore task checked
    // below is there to bring it back.
    settings.setFlag(&AppSettings::restoreFinderCutPaste, true);
    runtime->setLaunchAtLogin(true);
    EXPECT_EQ(message(), "Velmo bakal jalan otomatis tiap komputer ini dinyalain.");
    EXPECT_FALSE(settings.operationFailed());
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_EQ(standard->boolean("app.launchAtLogin"), true);
    EXPECT_EQ(sim.loginItems->currentStatus, platform::LoginItemStatus::enabled);
    EXPECT_TRUE(runtime->hasStartupRestoreTask());  // the Finder tweak may come back now

    runtime->setLaunchAtLogin(false);
    EXPECT_EQ(message(), "Launch at Login udah dimatiin.");
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_EQ(standard->boolean("app.launchAtLogin"), false);
    EXPECT_EQ(sim.loginItems->currentStatus, platform::LoginItemStatus::notRegistered);

    // Fails one login item call only. The item is off at this point, so the setting and the stored
    // value must both still be off after the refused switch-on.
    sim.loginItems->failNext("Operation not permitted");
    runtime->setLaunchAtLogin(true);
    EXPECT_EQ(message(), "Launch at Login gagal diubah: Operation not permitted");
    EXPECT_TRUE(settings.operationFailed());
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_EQ(standard->boolean("app.launchAtLogin"), false);
}

TEST_F(SettingsActions, ExportWritesTheSettingsWithTheSortedFinderMenuAndNamesTheFile) {
    // Given out of order on purpose: newTextFile comes first here but second in the written file,
    // after copyPath.
    runtime->finderMenuSettings()->applyPortableSelection({"newTextFile", "copyPath", "toggleLock"});
    // Differs from the default of 3, so reading 10 back proves the changed value was written.
    settings.setCleaningModeAutoExitMinutes(10);
    // The test does not create the backups folder itself. The result line shows only the last part
    // of the path, mine.json.
    const auto target = home / "backups" / "mine.json";
    sim.filePanels->saveNext(target);
    runtime->exportSettings();
    EXPECT_EQ(message(), "Backup udah disimpan sebagai mine.json.");
    EXPECT_FALSE(settings.operationFailed());
    const auto written = AppSettingsSnapshot::decode(testkit::readText(target));
    // Stops the test here if decoding failed, since the next checks dereference the optional.
    ASSERT_TRUE(written);
    EXPECT_EQ(written->cleaningModeAutoExitMinutes, 10);
    EXPECT_EQ(written->finderMenuActions,
              (std::vector<std::string>{"copyPath", "newTextFile", "toggleLock"}));

    // A cancelled save panel leaves the previous message.
    sim.filePanels->cancelNextSave();
    // An import clears the old line before its panel opens; an export that is cancelled leaves it
    // standing.
    runtime->exportSettings();
    EXPECT_EQ(message(), "Backup udah disimpan sebagai mine.json.");

    // A regular file used as a parent folder makes the write fail whatever rights the user running
    // the tests has, which a read-only folder would not guarantee.
    testkit::writeFile(home / "plain", "x");
    sim.filePanels->saveNext(home / "plain" / "backup.json");
    runtime->exportSettings();
    EXPECT_EQ(message(), "Backup gagal: Not a directory");
    EXPECT_TRUE(settings.operationFailed());
}

TEST_F(SettingsActions, TheRestoreLineNamesEachWarningInOrder) {
    grantInput();
    // A clean restore.
    importFile(writeBackup("clean.json", [](auto& d) { d["cleaningModeAutoExitMinutes"] = 15; }));
    EXPECT_EQ(message(), "Pengaturan udah dimuat di komputer ini.");
    EXPECT_FALSE(settings.operationFailed());
    EXPECT_EQ(settings.cleaningModeAutoExitMinutes(), 15);

    // A shortcut that this machine's system holds.
    sim.hotKeys->takeBySystem({8, KeyboardShortcut::Modifiers::option});
    // Key code and modifiers must equal the pair taken just above. With any other pair the system
    // would not refuse the shortcut and the warning would not appear.
    importFile(writeBackup("shortcut.json", [](auto& d) {
        d["shortcutAssignments"] = {
            {"pickColor", {{"keyCode", 8}, {"modifiers", KeyboardShortcut::Modifiers::option}}}};
    }));
    EXPECT_EQ(message(),
              "Pengaturan udah dimuat di komputer ini. Ada shortcut yang bentrok di komputer ini. Rekam "
              "kombinasinya lagi dari Shortcuts.");
    // The settings were loaded, yet the flag is set: a restore with a warning counts as failed for
    // the display of its line.
    EXPECT_TRUE(settings.operationFailed());
    // A clash does not drop the assignment. It stays in the settings until the user records
    // another one.
    EXPECT_EQ(settings.shortcutAssignments().count(ShortcutAction::pickColor), 1u);

    // Launch at Login refused: the setting keeps its value, and the saved Finder tweak needs it.
    sim.loginItems->failNext("Operation not permitted");
    // Every backup carries all members, so this one replaces the assignment from the previous step
    // and the shortcut warning does not return. The two values together produce two warnings: the
    // refused login item first, then the tweak that depends on it.
    importFile(writeBackup("login.json", [](auto& d) {
        d["launchAtLogin"] = true;
        d["restoreFinderCutPaste"] = true;
    }));
    EXPECT_EQ(
        message(),
        "Pengaturan udah dimuat di komputer ini. Launch at Login belum bisa diubah. Coba lagi dari Settings "
        "Velmo. "
        "Nyalain Launch at Login untuk menerapkan otomatis tweak keyboard file manager yang tersimpan.");
    EXPECT_TRUE(settings.operationFailed());
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_EQ(standard->boolean("app.launchAtLogin"), false);
    // The tweak is kept as saved even though it is not applied, so switching Launch at Login on
    // later can still bring it back.
    EXPECT_TRUE(settings.restoreFinderCutPaste());
    EXPECT_FALSE(runtime->hasStartupRestoreTask());  // the Finder tweak waits for Launch at Login
}

// A desktop that asks the user about the shortcuts answers late: the restore's line comes when the
// restore ends, and a conflict answered later joins it only while no other line came since.
TEST_F(SettingsActions, ALateShortcutAnswerJoinsTheRestoresLineOnlyWhileItIsTheLastLine) {
    grantInput();
    const std::string restored = "Pengaturan udah dimuat di komputer ini.";
    // Begins with a space because it is appended directly to the restore's sentence.
    const std::string conflict =
        " Ada shortcut yang bentrok di komputer ini. Rekam kombinasinya lagi dari Shortcuts.";
    // The meanwhile step runs after the restore has ended and before the shortcut's answer
    // arrives; the last two members are the line and flag expected after that answer.
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        std::optional<std::string> after;
        bool failedAfter;
    };
    // A dismissed line does not count as replaced: the late conflict brings back the whole text,
    // the restore's sentence included. A line from another action does count, so there the
    // conflict is dropped and the flag stays false.
    const Case cases[] = {
        {"nothing else", nullptr, restored + conflict, true},
        {"the user dismissed the line", [&] { settings.operationMessage.set({}); }, restored + conflict,
         true},
        {"another action's line", [&] { runtime->setLaunchAtLogin(false); }, "Launch at Login udah dimatiin.",
         false},
    };
    for (const auto& c : cases) {
        sim.hotKeys->takeBySystem({8, KeyboardShortcut::Modifiers::option});
        // Must come before the import, or the registration would be answered at once and nothing
        // would be late.
        sim.hotKeys->holdAnswers(true);
        importFile(writeBackup("held.json", [](auto& d) {
            d["shortcutAssignments"] = {
                {"pickColor", {{"keyCode", 8}, {"modifiers", KeyboardShortcut::Modifiers::option}}}};
        }));
        // Without a held request the answer below would test nothing, so the test ends here.
        ASSERT_EQ(sim.hotKeys->heldCount(), 1u) << c.what;
        EXPECT_EQ(message(), restored) << c.what << ": the restore ended, its line is due";
        // The clash is not known yet, so the restore still counts as a full success.
        EXPECT_FALSE(settings.operationFailed()) << c.what;
        if (c.meanwhile) c.meanwhile();
        // Holding ends before the answer is given, so later registrations are answered directly.
        // The false that follows is the system's refusal.
        sim.hotKeys->holdAnswers(false);
        sim.hotKeys->answerHeld(false);
        EXPECT_EQ(message(), c.after) << c.what;
        EXPECT_EQ(settings.operationFailed(), c.failedAfter) << c.what;
    }
}

TEST_F(SettingsActions, ARestoreThatCannotBeStoredIsNeverReportedAsSaved) {
    grantInput();
    // Unlike a failure set with failNext, this one lasts until it is cleared with nullopt below.
    // The text given here is quoted inside the result line.
    standard->failStoring("Folder pengaturan /home/u/.config/velmo bukan punyamu.");
    importFile(writeBackup("clean.json", [](auto& d) { d["cleaningModeAutoExitMinutes"] = 15; }));
    EXPECT_EQ(message(),
              "Pengaturan udah dimuat di komputer ini. Tapi belum bisa disimpan: Folder pengaturan "
              "/home/u/.config/velmo bukan punyamu. Setelah Velmo ditutup, pengaturan ini hilang.");
    EXPECT_TRUE(settings.operationFailed());
    EXPECT_EQ(settings.cleaningModeAutoExitMinutes(), 15);  // in effect until the program ends

    // Storing works again, and the next restore replaces both the old warning and the failed flag.
    standard->failStoring(std::nullopt);
    importFile(writeBackup("again.json"));
    EXPECT_EQ(message(), "Pengaturan udah dimuat di komputer ini.");
    EXPECT_FALSE(settings.operationFailed());
}

TEST_F(SettingsActions, ARefusedOrUnreadableFileChangesAndStopsNothing) {
    // Serves as a witness: if a restore stopped running features before it had accepted the file,
    // this one would be off afterwards.
    runtime->utilities()->setAutoClearClipboard(true);
    settings.setCleaningModeAutoExitMinutes(5);
    // The file also carries a value of 1 against the current 5, so even a partly applied restore
    // would show.
    importFile(writeBackup("future.json", [](auto& d) {
        d["schemaVersion"] = 2;
        d["cleaningModeAutoExitMinutes"] = 1;
    }));
    EXPECT_EQ(message(), "Restore gagal: File backup ini dari versi Velmo yang belum didukung.");
    EXPECT_TRUE(settings.operationFailed());
    EXPECT_EQ(settings.cleaningModeAutoExitMinutes(), 5);
    EXPECT_TRUE(runtime->utilities()->autoClearClipboard());

    // An object that is never closed does not parse. The same line covers a file that is too
    // large.
    testkit::writeFile(home / "broken.json", "{");
    importFile(home / "broken.json");
    EXPECT_EQ(message(), "Restore gagal: File backup harus JSON biasa, maksimal 1 MB.");

    // A cancelled open panel: the line was cleared first and stays empty.
    sim.filePanels->cancelNext();
    // The line from the broken file was still showing, so an empty one now proves that the import
    // cleared it.
    runtime->importSettings();
    EXPECT_EQ(message(), std::nullopt);
    EXPECT_FALSE(settings.operationFailed());
    EXPECT_TRUE(runtime->utilities()->autoClearClipboard());
}

TEST_F(SettingsActions, ARestoreOpensTheSetupAssistantWhenWhatItBringsNeedsIt) {
    struct Case {
        const char* name;
        bool inputGranted;
        bool extensionEnabled;
        std::function<void(nlohmann::json&)> change;
        bool presented;
    };
    // Each case isolates one need. Scrolling without input has the extension enabled, so only the
    // permissions can open the assistant; the menu without the extension has input granted, so
    // only the extension can. The last case lacks both and still opens nothing, because the backup
    // asks for neither.
    const Case cases[] = {
        {"scroll-without-input", false, true, [](auto& d) { d["restoreSmoothScrolling"] = true; }, true},
        {"scroll-with-input", true, false, [](auto& d) { d["restoreSmoothScrolling"] = true; }, false},
        {"menu-without-extension", true, false, [](auto& d) { d["finderMenuActions"] = {"copyPath"}; }, true},
        {"menu-with-extension", true, true, [](auto& d) { d["finderMenuActions"] = {"copyPath"}; }, false},
        {"nothing-needed", false, false, nullptr, false},
    };
    for (const auto& c : cases) {
        // An assistant left open by the previous case would make the cases that expect it closed
        // fail.
        setup.dismiss();
        sim.permissions->setGranted(Permission::accessibility, c.inputGranted);
        sim.permissions->setGranted(Permission::inputMonitoring, c.inputGranted);
        sim.finderExtension->enabled = c.extensionEnabled;
        importFile(writeBackup(std::string(c.name) + ".json", c.change));
        EXPECT_EQ(setup.isPresented(), c.presented) << c.name;
        EXPECT_EQ(setup.finderExtensionEnabled(), c.extensionEnabled) << c.name;  // checked afresh
    }
}

TEST_F(SettingsActions, DeactivatingAllStopsEverythingAndOnlyTheMainWindowsCallClearsTheSavedState) {
    for (const auto flag : restoreFlags) settings.setFlag(flag, true);
    // Sets the app's own value without registering a login item. The restore task needs it, since
    // saved tweaks wait for Launch at Login.
    settings.setFlag(&AppSettings::launchAtLogin, true);
    runtime->scheduleSavedTweaksRestore();
    // If no task existed here, its absence after the deactivation would prove nothing.
    ASSERT_TRUE(runtime->hasStartupRestoreTask());
    runtime->utilities()->setAutoClearClipboard(true);

    // With false the running work stops, but the saved flags stay and no line is shown.
    runtime->deactivateAllTweaks(false);
    EXPECT_FALSE(runtime->hasStartupRestoreTask());
    EXPECT_FALSE(runtime->utilities()->autoClearClipboard());
    // The inner parentheses are required, because a call binds tighter than the member pointer
    // operator.
    for (const auto flag : restoreFlags) EXPECT_TRUE((settings.*flag)());
    EXPECT_EQ(message(), std::nullopt);

    MainViewActions::make(runtime).deactivateAllTweaks();
    for (const auto flag : restoreFlags) EXPECT_FALSE((settings.*flag)());
    // The stored value is an optional, so comparing it with false also fails when the key is
    // missing.
    for (const char* key : {"tweaks.restoreFinderBackspace", "tweaks.restoreFinderCutPaste",
                            "tweaks.restoreFinderOpenWithReturn", "tweaks.restoreFineMediaControls",
                            "tweaks.restoreSmoothScrolling", "tweaks.restoreReverseScroll"})
        EXPECT_EQ(standard->boolean(key), false) << key;
    EXPECT_EQ(message(), "Semua tweak udah dimatiin.");
    EXPECT_FALSE(settings.operationFailed());
}

TEST_F(SettingsActions, AResetGoesOnWhenTheLoginItemCannotBeRemoved) {
    settings.setCleaningModeAutoExitMinutes(10);
    settings.setFlag(&AppSettings::restoreReverseScroll, true);
    runtime->finderMenuSettings()->applyPortableSelection({"copyPath"});
    // Only the system's side is set to enabled, which gives the reset something to remove and the
    // scripted failure something to hit.
    sim.loginItems->currentStatus = platform::LoginItemStatus::enabled;
    sim.loginItems->failNext("Permission denied");
    runtime->resetSettings();
    EXPECT_EQ(message(),
              "Pengaturan udah direset, tapi Launch at Login belum bisa dimatiin: Permission denied");
    EXPECT_TRUE(settings.operationFailed());
    // The default value; the failed removal did not hold up the rest of the reset.
    EXPECT_EQ(settings.cleaningModeAutoExitMinutes(), 3);
    EXPECT_FALSE(settings.restoreReverseScroll());
    EXPECT_TRUE(runtime->finderMenuSettings()->enabledActions().empty());
    EXPECT_FALSE(runtime->hasStartupRestoreTask());

    // The scripted failure is used up, so repeating the reset removes the login item and reports
    // plain success.
    runtime->resetSettings();
    EXPECT_EQ(message(), "Pengaturan Velmo udah balik seperti baru.");
    EXPECT_FALSE(settings.operationFailed());
    EXPECT_EQ(sim.loginItems->currentStatus, platform::LoginItemStatus::notRegistered);
}

TEST_F(SettingsActions, ThePreparationForTheSelfUninstallSwitchesLaunchAtLoginOffEvenWhenTheSystemRefuses) {
    settings.setFlag(&AppSettings::launchAtLogin, true);
    sim.loginItems->currentStatus = platform::LoginItemStatus::enabled;
    sim.loginItems->failNext("Permission denied");
    runtime->utilities()->setAutoClearClipboard(true);
    runtime->prepareForSelfUninstall();
    // A refused change through setLaunchAtLogin keeps the old value, but here the value goes off
    // regardless and no line reports the refusal.
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_EQ(standard->boolean("app.launchAtLogin"), false);
    EXPECT_FALSE(runtime->utilities()->autoClearClipboard());
    EXPECT_EQ(message(), std::nullopt);
}

TEST_F(SettingsActions, TheMainWindowsActionsReachTheRuntime) {
    const auto actions = MainViewActions::make(runtime);
    actions.setLaunchAtLogin(true);
    EXPECT_TRUE(settings.launchAtLogin());

    sim.filePanels->saveNext(home / "a.json");
    actions.exportSettings();
    EXPECT_EQ(message(), "Backup udah disimpan sebagai a.json.");
    sim.filePanels->chooseNext({home / "a.json"});
    actions.importSettings();
    // Counts the import's panel only; the save panel of the export before it is not included.
    EXPECT_EQ(sim.filePanels->runs().size(), 1u);
    // Searching backwards from position 0 tests for a prefix. Only the start is compared, because
    // a restore may add warnings after it.
    EXPECT_EQ(message()->rfind("Pengaturan udah dimuat di komputer ini.", 0), 0u);

    actions.resetSettings();
    EXPECT_EQ(message(), "Pengaturan Velmo udah balik seperti baru.");

    sim.finderExtension->enabled = true;
    actions.showSetupGuide();
    EXPECT_TRUE(setup.isPresented());
    EXPECT_TRUE(setup.finderExtensionEnabled());  // checked before it opened
}
