// The runtime's actions on the settings as a whole: Launch at Login, the backup file, switching
// everything off, the reset and the preparation for the self-uninstall.
#include <algorithm>

#include "app/AppRuntime.h"
#include "platform/LoginItems.h"

namespace velmo {

namespace {

// Sets the result line: the message first, then the flag.
void report(AppSettings& settings, std::string message, bool failed) {
    settings.operationMessage = std::move(message);
    settings.operationFailed = failed;
}

}  // namespace

void AppRuntime::setLaunchAtLogin(bool enabled) {
    try {
        loginItemManager_->setEnabled(enabled);
    } catch (const std::exception& error) {
        report(*settings_, std::string("Launch at Login gagal diubah: ") + error.what(), true);
        return;
    }
    settings_->setFlag(&AppSettings::launchAtLogin, enabled);
    // The three Finder keyboard tweaks come back only while Launch at Login is on.
    scheduleSavedTweaksRestore();
    report(*settings_,
           enabled ? "Velmo bakal jalan otomatis tiap komputer ini dinyalain."
                   : "Launch at Login udah dimatiin.",
           false);
}

void AppRuntime::exportSettings() {
    AppSettingsSnapshot snapshot = settings_->snapshot();
    std::vector<std::string> actions;
    for (const auto action : finderMenuSettings()->enabledActions.get())
        actions.emplace_back(rawValue(action));
    std::sort(actions.begin(), actions.end());
    snapshot.finderMenuActions = std::move(actions);
    try {
        const auto file = backupService_->exportSnapshot(snapshot);
        report(*settings_, "Backup udah disimpan sebagai " + file.filename().string() + ".", false);
    } catch (const SettingsBackupError& error) {
        if (error.errorCase() == SettingsBackupError::Case::cancelled) return;
        report(*settings_, std::string("Backup gagal: ") + error.what(), true);
    } catch (const std::exception& error) {
        report(*settings_, std::string("Backup gagal: ") + error.what(), true);
    }
}

void AppRuntime::importSettings() {
    settings_->operationMessage.set({});
    settings_->operationFailed = false;
    try {
        applySettingsBackup(backupService_->importSnapshot());
    } catch (const SettingsBackupError& error) {
        if (error.errorCase() == SettingsBackupError::Case::cancelled) return;
        report(*settings_, std::string("Restore gagal: ") + error.what(), true);
    } catch (const std::exception& error) {
        report(*settings_, std::string("Restore gagal: ") + error.what(), true);
    }
}

void AppRuntime::applySettingsBackup(const AppSettingsSnapshot& snapshot) {
    std::vector<std::string> warnings;
    const bool previousLaunchAtLogin = settings_->launchAtLogin.get();
    settings_->apply(snapshot);  // a refusal leaves everything as it was
    // What could not be stored is gone at the next start: never reported as saved.
    if (const auto failure = settings_->defaults()->storeFailure())
        warnings.push_back("Tapi belum bisa disimpan: " + *failure +
                           " Setelah Velmo ditutup, pengaturan ini hilang.");

    try {
        loginItemManager_->setEnabled(settings_->launchAtLogin.get());
    } catch (const std::exception&) {
        // The setting follows the system, never the other way round.
        settings_->setFlag(&AppSettings::launchAtLogin, previousLaunchAtLogin);
        warnings.emplace_back("Launch at Login belum bisa diubah. Coba lagi dari Settings Velmo.");
    }
    deactivateAllTweaks(false);
    if (snapshot.finderMenuActions) finderMenuSettings()->applyPortableSelection(*snapshot.finderMenuActions);
    utilities_->applyPersistentClipboardSettings();
    const bool launchAtLoginNeeded = !settings_->launchAtLogin.get() && hasSavedFinderTweaks();

    setupAssistant_->refresh();
    const bool inputPermissionsMissing =
        !setupAssistant_->accessibilityGranted.get() || !setupAssistant_->inputMonitoringGranted.get();
    const bool extensionMissing =
        !finderMenuSettings()->enabledActions.get().empty() && !setupAssistant_->finderExtensionEnabled.get();
    if ((!savedTweaks().empty() && inputPermissionsMissing) || extensionMissing) setupAssistant_->present();

    scheduleSavedTweaksRestore();
    // The status item and the taskbar entry may follow other settings now.
    if (uiController_) uiController_->refresh();

    // Last: a desktop that asks the user about the shortcuts may answer much later. The restore's line
    // comes when the restore ends; a conflict answered later joins it only while no other line came
    // since (a dismissal is none), so it never lands over a later action's line.
    struct Line {
        std::vector<std::string> warnings;
        bool launchAtLoginNeeded = false;
        std::optional<bool> allRegistered;  // answered before the line went out
        bool shown = false;
        bool overtaken = false;
        support::Connection watch;
        std::string text(bool conflict) const {
            std::string message = "Pengaturan udah dimuat di komputer ini.";
            for (const auto& warning : warnings) message += " " + warning;
            if (conflict)
                message +=
                    " Ada shortcut yang bentrok di komputer ini. Rekam kombinasinya lagi dari Shortcuts.";
            if (launchAtLoginNeeded)
                message +=
                    " Nyalain Launch at Login untuk menerapkan otomatis tweak keyboard file manager yang "
                    "tersimpan.";
            return message;
        }
        bool failed(bool conflict) const { return conflict || launchAtLoginNeeded || !warnings.empty(); }
    };
    const auto line = std::make_shared<Line>();
    line->warnings = std::move(warnings);
    line->launchAtLoginNeeded = launchAtLoginNeeded;
    utilities_->reloadShortcuts(
        [settings = std::weak_ptr(settings_), line](bool allRegistered) {
            if (!line->shown) {
                line->allRegistered = allRegistered;
                return;
            }
            line->watch.reset();
            const auto store = settings.lock();
            if (!store || allRegistered || line->overtaken) return;
            report(*store, line->text(true), line->failed(true));
        },
        false);
    const bool conflict = line->allRegistered == false;
    report(*settings_, line->text(conflict), line->failed(conflict));
    line->shown = true;
    if (!line->allRegistered)
        line->watch =
            settings_->operationMessage.changed.connect([line = std::weak_ptr(line)](const auto& text) {
                if (const auto held = line.lock(); held && text) held->overtaken = true;
            });
}

void AppRuntime::deactivateAllTweaks(bool clearSavedState) {
    cancelStartupRestore();
    for (const auto& feature : featureRegistry_->features()) feature->cleanup();
    utilities_->cleanup();
    if (!clearSavedState) return;
    for (const auto flag : {&AppSettings::restoreFinderBackspace, &AppSettings::restoreFinderCutPaste,
                            &AppSettings::restoreFinderOpenWithReturn, &AppSettings::restoreFineMediaControls,
                            &AppSettings::restoreSmoothScrolling, &AppSettings::restoreReverseScroll})
        settings_->setFlag(flag, false);
    report(*settings_, "Semua tweak udah dimatiin.", false);
}

void AppRuntime::resetSettings() {
    deactivateAllTweaks(false);
    bool loginItemFailed = false;
    std::string loginItemError;
    try {
        loginItemManager_->setEnabled(false);
    } catch (const std::exception& error) {
        loginItemFailed = true;
        loginItemError = error.what();
    }
    settings_->reset();
    finderMenuSettings()->applyPortableSelection({});
    utilities_->reloadShortcuts();
    utilities_->applyPersistentClipboardSettings();
    if (uiController_) uiController_->refresh();
    if (loginItemFailed)
        report(*settings_,
               "Pengaturan udah direset, tapi Launch at Login belum bisa dimatiin: " + loginItemError, true);
    else
        report(*settings_, "Pengaturan Velmo udah balik seperti baru.", false);
}

void AppRuntime::prepareForSelfUninstall() {
    deactivateAllTweaks(false);
    try {
        loginItemManager_->setEnabled(false);
    } catch (const std::exception&) {
        // The application is about to go; its entry is stale either way.
    }
    settings_->setFlag(&AppSettings::launchAtLogin, false);
}

}  // namespace velmo
