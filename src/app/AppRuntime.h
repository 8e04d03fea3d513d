#pragma once

#include "app/ApplicationUIController.h"
#include "app/SelfUninstallAssistantModel.h"
#include "app/SelfUninstallService.h"
#include "app/SetupAssistantModel.h"
#include "app/StartupRestoreRetrier.h"
#include "core/AppSettings.h"
#include "core/FeatureRegistry.h"
#include "core/LoginItemManager.h"
#include "core/PermissionManager.h"
#include "optimizer/CleanUninstallFeature.h"
#include "optimizer/OptimizerFeature.h"
#include "core/SettingsBackupService.h"
#include "platform/Host.h"
#include "tweaks/cleaning_mode/CatModeFeature.h"
#include "tweaks/cleaning_mode/CleaningModeFeature.h"
#include "tweaks/fine_media_controls/FineMediaControlsFeature.h"
#include "tweaks/finder_backspace/FinderBackspaceFeature.h"
#include "tweaks/finder_cut_paste/FinderCutPasteFeature.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnFeature.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementFeature.h"
#include "updater/UpdateChecking.h"
#include "updater/UpdatePresentationModel.h"
#include "updater/UpdateRelaunchCoordinator.h"
#include "utilities/UtilityViewModel.h"
#include "utilities/menu_bar_access/MenuBarAccessFeature.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// The single application object and composition root: it builds and owns every long-lived object,
// starts them once launching has finished and stops them at termination. Main thread only.
class AppRuntime : public std::enable_shared_from_this<AppRuntime> {
public:
    // A tweak that the restore of saved tweaks may switch on again: its title and its silent
    // activation, which answers whether the tweak is active afterwards.
    struct RestoreCandidate {
        std::string title;
        std::function<bool()> restore;
    };
    // One row of the table of restorable tweaks.
    struct SavedTweakRow {
        std::string title;
        // The restore flag in the settings store.
        support::Published<bool> AppSettings::*flag = nullptr;
        // The three Finder keyboard tweaks come back only while Launch at Login is on.
        bool needsLaunchAtLogin = false;
        std::function<bool()> isInactive;
        std::function<bool()> restore;
    };

    // Without a settings store the runtime builds one over the standard defaults; without a retrier
    // it sleeps on the host's main loop. Without a release client the update flow does nothing.
    static std::shared_ptr<AppRuntime> make(platform::Host host, std::shared_ptr<AppSettings> settings = nullptr,
                                            std::optional<StartupRestoreRetrier> startupRestoreRetrier = std::nullopt,
                                            std::shared_ptr<UpdateChecking> updateService = nullptr);

    // Starts the status-bar controller on every call and the one-time start-up work on the first.
    void start();
    // Stops everything that runs; called at termination.
    void cleanup();
    // Stores the action that opens the main window with the status-bar controller.
    void connectMainWindow(std::function<void()> open);
    // Stores the action that shows the clipboard history panel with the status-bar controller, now
    // or when it is made.
    void connectClipboardHistoryPanel(std::function<void()> show);
    // Shows the Menu Bar Access panel, from the main loop (never inside the caller's own work).
    void showMenuBarAccess();
    // Brings the main window forward at the Tweaks page's switches of the file-manager menu.
    void showFinderMenuSettings();

    // The user's actions on the settings as a whole. Each reports in the settings store's result line;
    // a cancelled panel reports nothing.
    void setLaunchAtLogin(bool enabled);
    void exportSettings();
    void importSettings();
    // Takes a backup document over: the settings, Launch at Login, the file manager menu, the shortcuts
    // and the clipboard history; every tweak stops first and the saved ones come back. Throws the
    // store's refusal (AppSettingsSnapshotError), which changes nothing.
    void applySettingsBackup(const AppSettingsSnapshot& snapshot);
    // Stops every tweak and utility; with clearSavedState nothing comes back at the next launch either.
    void deactivateAllTweaks(bool clearSavedState);
    void resetSettings();
    // Everything off and Launch at Login removed, before the application removes itself.
    void prepareForSelfUninstall();

    // Tries the saved tweaks again silently, at once and then on the retrier's schedule, in place of
    // a restore that is still waiting. What still fails at the end is reported once in the settings
    // store's result line.
    void scheduleSavedTweaksRestore();
    // The tweaks with a restore flag that may come back now, in table order.
    std::vector<RestoreCandidate> savedTweaks() const;
    // A Finder keyboard tweak is saved, whether or not Launch at Login is on.
    bool hasSavedFinderTweaks() const;
    bool hasStartupRestoreTask() const { return startupRestoreTask_ != nullptr; }
    const StartupRestoreRetrier& startupRestoreRetrier() const { return startupRestoreRetrier_; }
    // Test seam: the table of restorable tweaks in place of the runtime's own.
    void replaceSavedTweakRows(std::vector<SavedTweakRow> rows) { savedTweakRows_ = std::move(rows); }

    const platform::Host& host() const { return host_; }
    const std::shared_ptr<FeatureRegistry>& featureRegistry() const { return featureRegistry_; }
    const std::shared_ptr<AppSettings>& settings() const { return settings_; }
    const std::shared_ptr<SetupAssistantModel>& setupAssistant() const { return setupAssistant_; }
    const std::shared_ptr<SelfUninstallAssistantModel>& selfUninstallAssistant() const {
        return selfUninstallAssistant_;
    }
    const std::shared_ptr<SelfUninstallService>& selfUninstallService() const { return selfUninstallService_; }
    const std::shared_ptr<LoginItemManaging>& loginItemManager() const { return loginItemManager_; }
    const std::shared_ptr<SettingsBackupService>& backupService() const { return backupService_; }
    // Shared by every view model of a permission-gated tweak.
    const std::shared_ptr<PermissionManager>& permissionManager() const { return permissionManager_; }
    const std::shared_ptr<CleaningModeFeature>& cleaningModeFeature() const { return cleaningModeFeature_; }
    const std::shared_ptr<CatModeFeature>& catModeFeature() const { return catModeFeature_; }
    const std::shared_ptr<FinderBackspaceFeature>& finderBackspaceFeature() const {
        return finderBackspaceFeature_;
    }
    const std::shared_ptr<FinderCutPasteFeature>& finderCutPasteFeature() const {
        return finderCutPasteFeature_;
    }
    const std::shared_ptr<FinderOpenWithReturnFeature>& finderOpenWithReturnFeature() const {
        return finderOpenWithReturnFeature_;
    }
    const std::shared_ptr<FineMediaControlsFeature>& fineMediaControlsFeature() const {
        return fineMediaControlsFeature_;
    }
    const std::shared_ptr<ScrollEnhancementFeature>& smoothScrollingFeature() const {
        return smoothScrollingFeature_;
    }
    const std::shared_ptr<ScrollEnhancementFeature>& reverseScrollFeature() const {
        return reverseScrollFeature_;
    }
    const std::shared_ptr<MenuBarAccessFeature>& menuBarAccessFeature() const { return menuBarAccessFeature_; }
    // Clean Up and Optimize System: one view model over the clean-up engine and the sequence.
    const std::shared_ptr<optimizer::OptimizerViewModel>& optimizer() const { return optimizer_; }
    const std::shared_ptr<optimizer::OptimizerFeature>& cleanUpFeature() const { return cleanUpFeature_; }
    const std::shared_ptr<optimizer::OptimizerFeature>& optimizeSystemFeature() const {
        return optimizeSystemFeature_;
    }
    const std::shared_ptr<optimizer::CleanUninstallFeature>& cleanUninstallFeature() const {
        return cleanUninstallFeature_;
    }
    // The utilities, the global shortcuts and the file manager actions.
    const std::shared_ptr<UtilityViewModel>& utilities() const { return utilities_; }
    const std::shared_ptr<GlobalShortcutManager>& shortcutManager() const { return utilities_->shortcutManager(); }
    const std::shared_ptr<FinderActionsService>& finderActions() const { return utilities_->finderActions(); }
    const std::shared_ptr<FinderMenuSettings>& finderMenuSettings() const { return utilities_->finderMenuSettings(); }
    const std::shared_ptr<UpdateRelaunchCoordinator>& updateRelaunchCoordinator() const {
        return updateRelaunchCoordinator_;
    }
    const std::shared_ptr<ApplicationUIController>& uiController() const { return uiController_; }
    bool hasStarted() const { return hasStarted_; }

    // The update flow. Each returns at once; the release client works on a thread of its own and
    // every outcome reaches the dialog's model or the settings' result line on the main thread.
    void checkForUpdates();
    void installAvailableUpdate();
    const std::shared_ptr<UpdateChecking>& updateService() const { return updateService_; }
    const std::shared_ptr<UpdatePresentationModel>& updatePresentation() const { return updatePresentation_; }
    // True while a manual check, a manual install or an automatic install runs.
    bool isCheckingForUpdates() const { return isCheckingForUpdates_; }
    static constexpr std::string_view kLastAutomaticCheckKey = "updates.lastAutomaticCheck";
    // The launch's automatic check asks the release host this long after start(): loading the network
    // libraries beside the first frame would hold the window up.
    static constexpr std::chrono::seconds kAutomaticCheckDelay{2};
    // How many results of the release client's work reached the main thread; tests wait on it.
    std::size_t deliveredUpdateResults() const { return deliveredUpdateResults_; }
    // Heard before the main window is brought forward on request.
    std::function<void()> onMainWindowRequested;

private:
    struct StartupRestoreTask;

    AppRuntime(platform::Host host, std::shared_ptr<AppSettings> settings, StartupRestoreRetrier retrier);
    void ensureUIController();
    void cancelStartupRestore();
    // One attempt over the saved tweaks; the titles of those still off.
    std::vector<std::string> restoreSavedTweaksOnce();
    void continueStartupRestore(const std::shared_ptr<StartupRestoreTask>& task);
    void finishStartupRestore(const std::shared_ptr<StartupRestoreTask>& task);
    // The update flow's own steps.
    void checkForUpdatesIfDue();
    void runAutomaticCheck();
    bool openInstaller(const std::filesystem::path& package, const std::string& version);
    static std::string updateFailureMessage(const std::exception_ptr& error);
    void setUpdating(bool updating);
    void removeCachedUpdatePackages() const;

    platform::Host host_;
    std::shared_ptr<FeatureRegistry> featureRegistry_;
    platform::Cancellable automaticCheckStart_;
    std::shared_ptr<UpdateRelaunchCoordinator> updateRelaunchCoordinator_;
    // Built before the settings store, which writes every key when it is made: the first-run rule
    // must see what the last launch left.
    std::shared_ptr<SetupAssistantModel> setupAssistant_;
    std::shared_ptr<SelfUninstallService> selfUninstallService_;
    std::shared_ptr<SelfUninstallAssistantModel> selfUninstallAssistant_;
    std::shared_ptr<AppSettings> settings_;
    std::shared_ptr<LoginItemManaging> loginItemManager_;
    std::shared_ptr<SettingsBackupService> backupService_;
    std::shared_ptr<PermissionManager> permissionManager_;
    std::shared_ptr<CleaningModeFeature> cleaningModeFeature_;
    std::shared_ptr<CatModeFeature> catModeFeature_;
    std::shared_ptr<FinderBackspaceFeature> finderBackspaceFeature_;
    std::shared_ptr<FinderCutPasteFeature> finderCutPasteFeature_;
    std::shared_ptr<FinderOpenWithReturnFeature> finderOpenWithReturnFeature_;
    std::shared_ptr<FineMediaControlsFeature> fineMediaControlsFeature_;
    std::shared_ptr<ScrollEnhancementFeature> smoothScrollingFeature_;
    std::shared_ptr<ScrollEnhancementFeature> reverseScrollFeature_;
    std::shared_ptr<MenuBarAccessFeature> menuBarAccessFeature_;
    std::shared_ptr<optimizer::OptimizerViewModel> optimizer_;
    std::shared_ptr<optimizer::OptimizerFeature> cleanUpFeature_;
    std::shared_ptr<optimizer::OptimizerFeature> optimizeSystemFeature_;
    std::shared_ptr<optimizer::CleanUninstallFeature> cleanUninstallFeature_;
    std::shared_ptr<UtilityViewModel> utilities_;
    std::shared_ptr<ApplicationUIController> uiController_;
    std::function<void()> showClipboardHistoryPanel_;
    const StartupRestoreRetrier startupRestoreRetrier_;
    std::vector<SavedTweakRow> savedTweakRows_;
    bool hasStarted_ = false;
    std::shared_ptr<StartupRestoreTask> startupRestoreTask_;
    std::shared_ptr<UpdateChecking> updateService_;
    std::shared_ptr<UpdatePresentationModel> updatePresentation_ = std::make_shared<UpdatePresentationModel>();
    bool isCheckingForUpdates_ = false;
    std::size_t deliveredUpdateResults_ = 0;
    // The install whose progress reports may still reach the dialog; reports of an ended one are dropped.
    std::shared_ptr<int> runningInstall_;
    platform::Logger logger_;
};

}  // namespace velmo
