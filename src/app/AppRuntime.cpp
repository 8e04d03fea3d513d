#include "app/AppRuntime.h"

#include <algorithm>

#include "cleanup/CleanupService.h"
#include "core/SystemFinderContextProvider.h"
#include "optimizer/CleanUninstallService.h"
#include "optimizer/OptimizerBrowserPreflight.h"
#include "optimizer/SystemOptimizerService.h"
#include "platform/ProcessEnvironment.h"
#include "tweaks/cleaning_mode/CleaningModeService.h"
#include "tweaks/finder_backspace/FinderBackspaceService.h"
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnService.h"
#include "tweaks/fine_media_controls/FineMediaControlsService.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementService.h"
#include "updater/UpdateCacheCleaner.h"
#include "updater/UpdateVersionPolicy.h"
#include "utilities/finder_actions/FinderMenuConfiguration.h"
#include "utilities/menu_bar_access/MenuBarAccessService.h"

namespace velmo {

namespace {

// A row of the table of restorable tweaks for a tweak feature, under its title.
template <class TweakFeature>
AppRuntime::SavedTweakRow savedTweak(const std::shared_ptr<TweakFeature>& feature,
                                     support::Published<bool> AppSettings::*flag, bool needsLaunchAtLogin) {
    const auto viewModel = feature->viewModel();
    return {feature->title(), flag, needsLaunchAtLogin,
            [viewModel] { return viewModel->state.get() == FeatureState::inactive; },
            [viewModel] { return viewModel->restoreAtLaunch(); }};
}

constexpr bool onlyWithLaunchAtLogin = true;

}  // namespace

// The running restore of the saved tweaks: where it stands in the runtime's schedule and what is
// still off. It is cancelled once the runtime no longer holds it as its restore.
struct AppRuntime::StartupRestoreTask {
    std::size_t nextDelay = 0;
    std::vector<std::string> pending;
    platform::Cancellable sleeping;
};

std::shared_ptr<AppRuntime> AppRuntime::make(platform::Host host, std::shared_ptr<AppSettings> settings,
                                             std::optional<StartupRestoreRetrier> startupRestoreRetrier,
                                             std::shared_ptr<UpdateChecking> updateService) {
    // The default schedule, or the given one; either sleeps on the main loop unless it brings its own.
    auto retrier = std::move(startupRestoreRetrier).value_or(StartupRestoreRetrier{});
    if (!retrier.sleep) retrier.sleep = StartupRestoreRetrier::onMainLoop(host.mainLoop).sleep;
    auto runtime =
        std::shared_ptr<AppRuntime>(new AppRuntime(std::move(host), std::move(settings), std::move(retrier)));
    // Both input permissions newly granted in the setup assistant: the saved tweaks are tried again.
    runtime->setupAssistant_->onInputPermissionsReady = [weak = std::weak_ptr<AppRuntime>(runtime)] {
        if (const auto self = weak.lock()) self->scheduleSavedTweaksRestore();
    };
    runtime->selfUninstallAssistant_->prepareForUninstall = [weak = std::weak_ptr<AppRuntime>(runtime)] {
        if (const auto self = weak.lock()) self->prepareForSelfUninstall();
    };
    // Switched in Velmo's own window, which stays the active one: the assistants read it again now,
    // not at the next activation. The slot holds the runtime weakly and lives as long as the signal.
    if (const auto& extension = runtime->host_.finderExtension)
        extension->extensionEnabledChanged
            .connect([weak = std::weak_ptr<AppRuntime>(runtime)] {
                if (const auto self = weak.lock()) {
                    self->setupAssistant_->refresh();
                    self->selfUninstallAssistant_->refresh();
                }
            })
            .release();
    runtime->updateService_ = std::move(updateService);
    return runtime;
}

AppRuntime::AppRuntime(platform::Host host, std::shared_ptr<AppSettings> settings,
                       StartupRestoreRetrier retrier)
    : host_(std::move(host)),
      featureRegistry_(std::make_shared<FeatureRegistry>()),
      // The relaunch monitor lies beside the program.
      updateRelaunchCoordinator_(std::make_shared<UpdateRelaunchCoordinator>(
          *host_.locations, host_.processes,
          host_.appInfo && host_.appInfo->programPath()
              ? host_.appInfo->programPath()->parent_path() / "velmo-update-monitor"
              : std::filesystem::path())),
      setupAssistant_(SetupAssistantModel::make(SetupAssistantModel::dependencies(
          host_.defaults->standard(), std::make_shared<PermissionManager>(host_.permissions),
          host_.permissions, host_.finderExtension, host_.mainLoop,
          FinderMenuConfiguration::isRunningAutomatedTests(*host_.appInfo)))),
      selfUninstallService_(
          SelfUninstallService::make({host_.appInfo->bundlePath(), *host_.locations, host_.trash,
                                      host_.keychain, host_.defaults, host_.mainLoop})),
      selfUninstallAssistant_(SelfUninstallAssistantModel::make(SelfUninstallAssistantModel::dependencies(
          selfUninstallService_, host_.finderExtension,
          [application = host_.application] {
              if (application) application->terminate();
          },
          host_.mainLoop))),
      settings_(settings ? std::move(settings) : std::make_shared<AppSettings>(host_.defaults->standard())),
      loginItemManager_(std::make_shared<LoginItemManager>(host_.loginItems)),
      backupService_(std::make_shared<SettingsBackupService>(host_.filePanels)),
      permissionManager_(std::make_shared<PermissionManager>(host_.permissions)),
      startupRestoreRetrier_(std::move(retrier)),
      logger_(host_.log, "AppRuntime") {
    // Both modes read their minutes at each start from the settings store, without keeping it alive.
    const std::function<int()> automaticExitMinutes = [weak = std::weak_ptr<AppSettings>(settings_)] {
        const auto settings = weak.lock();
        return settings ? settings->cleaningModeAutoExitMinutes.get() : AppSettings::defaultAutoExitMinutes;
    };
    cleaningModeFeature_ = std::make_shared<CleaningModeFeature>(CleaningModeViewModel::make(
        permissionManager_, CleaningModeService::make(host_, automaticExitMinutes, true),
        automaticExitMinutes, host_.mainLoop));
    catModeFeature_ = std::make_shared<CatModeFeature>(CleaningModeViewModel::make(
        permissionManager_, CleaningModeService::make(host_, automaticExitMinutes, false),
        automaticExitMinutes, host_.mainLoop));
    // The tweaks in the order of the registry; each Finder tweak asks its own context provider.
    const auto finderContextProvider = [this] {
        return std::make_shared<SystemFinderContextProvider>(host_.workspace, host_.accessibility);
    };
    finderBackspaceFeature_ = std::make_shared<FinderBackspaceFeature>(FinderBackspaceViewModel::make(
        permissionManager_, FinderBackspaceService::make(host_, finderContextProvider()), host_.mainLoop));

    // Finder Cut & Paste shares its state with the Finder extension through the app-group suite. Without
    // the suite the standard defaults keep it: the tweak works, but the extension does not see it.
    auto stateDefaults = host_.defaults->suite(platform::kAppGroupSuiteName);
    if (!stateDefaults) stateDefaults = host_.defaults->standard();
    auto cutPasteService =
        FinderCutPasteService::make(host_, finderContextProvider(), host_.pasteboard, stateDefaults);
    finderCutPasteFeature_ = std::make_shared<FinderCutPasteFeature>(FinderCutPasteViewModel::make(
        permissionManager_, std::move(cutPasteService), stateDefaults, host_.mainLoop));

    finderOpenWithReturnFeature_ =
        std::make_shared<FinderOpenWithReturnFeature>(FinderOpenWithReturnViewModel::make(
            permissionManager_, FinderOpenWithReturnService::make(host_, finderContextProvider()),
            host_.mainLoop));
    fineMediaControlsFeature_ = std::make_shared<FineMediaControlsFeature>(FineMediaControlsViewModel::make(
        permissionManager_, FineMediaControlsService::make(host_), host_.mainLoop, host_.notifications,
        std::make_shared<SystemFineMediaControlEnvironmentProvider>(host_.displays)));
    // Both scroll tweaks share one wheel tap and its glide.
    const auto scrollCoordinator = ScrollEnhancementCoordinator::make(host_);
    const auto scrollFeature = [&](ScrollEnhancementKind kind) {
        return std::make_shared<ScrollEnhancementFeature>(
            kind, ScrollEnhancementViewModel::make(
                      permissionManager_, std::make_shared<ScrollEnhancementService>(kind, scrollCoordinator),
                      host_.mainLoop));
    };
    smoothScrollingFeature_ = scrollFeature(ScrollEnhancementKind::smoothScrolling);
    reverseScrollFeature_ = scrollFeature(ScrollEnhancementKind::reverseScroll);
    menuBarAccessFeature_ = std::make_shared<MenuBarAccessFeature>(MenuBarAccessViewModel::make(
        std::make_shared<MenuBarAccessService>(host_.accessibility, host_.menuExtrasHost, host_.mainLoop),
        host_.mainLoop));

    // Clean Up and Optimize System share one view model; each service writes the optimizer log
    // through a log of its own.
    {
        auto cleanupService = std::make_shared<cleanup::CleanupService>(
            *host_.locations, [] { return std::chrono::system_clock::now(); },
            std::make_shared<cleanup::OptimizerLog>(*host_.locations), host_.workspace, host_.mainLoop,
            host_.processes, host_.processTable);
        optimizer::SystemOptimizerFacilities facilities;
        facilities.mainLoop = host_.mainLoop;
        facilities.launcher = host_.processes;
        facilities.processes = host_.processTable;
        facilities.search = host_.desktopSearch;
        facilities.environment = platform::currentProcessEnvironment();
        facilities.hasMacTools = false;
        auto systemService = std::make_shared<optimizer::SystemOptimizerService>(
            std::make_shared<cleanup::OptimizerLog>(*host_.locations), *host_.locations,
            std::move(facilities));
        optimizer_ = optimizer::OptimizerViewModel::make(
            std::move(cleanupService), std::move(systemService), host_.byteCountFormatter,
            [workspace = host_.workspace, processes = host_.processTable] {
                return optimizer::OptimizerBrowserPreflight::runningBrowserNames(*workspace, *processes);
            });
        cleanUpFeature_ = std::make_shared<optimizer::OptimizerFeature>(
            optimizer::OptimizerOperationKind::cleanUp, optimizer_);
        optimizeSystemFeature_ = std::make_shared<optimizer::OptimizerFeature>(
            optimizer::OptimizerOperationKind::optimizeSystem, optimizer_);
    }

    // Clean Uninstall keeps its service through its view model; the program never offers itself.
    {
        optimizer::CleanUninstallFacilities facilities;
        facilities.mainLoop = host_.mainLoop;
        facilities.launcher = host_.processes;
        facilities.processes = host_.processTable;
        facilities.workspace = host_.workspace;
        facilities.installed = host_.installedApplications;
        facilities.environment = platform::currentProcessEnvironment();
        facilities.currentBundleIdentifier = host_.appInfo->bundleIdentifier();
        cleanUninstallFeature_ =
            std::make_shared<optimizer::CleanUninstallFeature>(optimizer::CleanUninstallViewModel::make(
                std::make_shared<optimizer::CleanUninstallService>(
                    optimizer::CleanUninstallPlaces::from(*host_.locations), std::move(facilities)),
                host_.mainLoop));
    }

    // The utilities come after the tweaks: they register the stored shortcuts and switch the clipboard
    // history on as the settings say.
    utilities_ = UtilityViewModel::make(host_, settings_);

    featureRegistry_->registerFeature(cleaningModeFeature_);
    featureRegistry_->registerFeature(catModeFeature_);
    featureRegistry_->registerFeature(finderBackspaceFeature_);
    featureRegistry_->registerFeature(finderCutPasteFeature_);
    featureRegistry_->registerFeature(finderOpenWithReturnFeature_);
    featureRegistry_->registerFeature(fineMediaControlsFeature_);
    featureRegistry_->registerFeature(smoothScrollingFeature_);
    featureRegistry_->registerFeature(reverseScrollFeature_);
    featureRegistry_->registerFeature(menuBarAccessFeature_);
    featureRegistry_->registerFeature(cleanUpFeature_);
    featureRegistry_->registerFeature(optimizeSystemFeature_);
    featureRegistry_->registerFeature(cleanUninstallFeature_);

    // The restorable tweaks, in the order they are tried and named. The three Finder tweaks come back
    // only while Launch at Login is on.
    savedTweakRows_ = {
        savedTweak(finderBackspaceFeature_, &AppSettings::restoreFinderBackspace, onlyWithLaunchAtLogin),
        savedTweak(finderCutPasteFeature_, &AppSettings::restoreFinderCutPaste, onlyWithLaunchAtLogin),
        savedTweak(finderOpenWithReturnFeature_, &AppSettings::restoreFinderOpenWithReturn,
                   onlyWithLaunchAtLogin),
        savedTweak(fineMediaControlsFeature_, &AppSettings::restoreFineMediaControls, !onlyWithLaunchAtLogin),
        savedTweak(smoothScrollingFeature_, &AppSettings::restoreSmoothScrolling, !onlyWithLaunchAtLogin),
        savedTweak(reverseScrollFeature_, &AppSettings::restoreReverseScroll, !onlyWithLaunchAtLogin),
    };
}

void AppRuntime::ensureUIController() {
    if (uiController_) return;
    uiController_ = ApplicationUIController::make(weak_from_this(), host_);
    uiController_->showClipboardHistoryPanel = showClipboardHistoryPanel_;
}

void AppRuntime::start() {
    ensureUIController();
    uiController_->start();
    if (hasStarted_) return;
    hasStarted_ = true;

    const UpdateCacheCleaner cleaner(*host_.locations);
    cleaner.removeOwnedPackages();
    cleaner.removeLeftoverWorkFolders();
    logger_.info("Application-owned background runtime started");
    const std::string runningVersion = host_.appInfo->shortVersion();
    const auto pending = updateRelaunchCoordinator_->pendingVersion();
    if (pending &&
        UpdateVersionPolicy::normalized(*pending) == UpdateVersionPolicy::normalized(runningVersion)) {
        // The update that the marker announced is the one now running.
        updateRelaunchCoordinator_->removePending();
        updatePresentation_->successfulVersion = *pending;
        uiController_->showMainWindow();
        scheduleSavedTweaksRestore();
        return;
    }
    scheduleSavedTweaksRestore();
    checkForUpdatesIfDue();
}

void AppRuntime::cleanup() {
    cancelStartupRestore();
    automaticCheckStart_.cancel();
    for (const auto& feature : featureRegistry_->features()) feature->cleanup();
    utilities_->cleanup();
    // Other programs of the session no longer reach entries that nobody answers.
    if (host_.servicesMenu) host_.servicesMenu->uninstall();
    // The program removed itself: what the clean-up just wrote (a tweak's last state) goes too.
    if (selfUninstallService_->hasUninstalled()) selfUninstallService_->cleanOwnedUserData();
}

void AppRuntime::connectMainWindow(std::function<void()> open) {
    if (!uiController_) {
        ensureUIController();
        uiController_->start();
    }
    uiController_->openMainWindow = std::move(open);
    if (uiController_->pendingMainWindowRequest) uiController_->showMainWindow();
}

void AppRuntime::connectClipboardHistoryPanel(std::function<void()> show) {
    showClipboardHistoryPanel_ = std::move(show);
    if (uiController_) uiController_->showClipboardHistoryPanel = showClipboardHistoryPanel_;
}

void AppRuntime::showFinderMenuSettings() {
    ensureUIController();
    uiController_->showFinderMenuSettings();
}

void AppRuntime::showMenuBarAccess() {
    host_.mainLoop->post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->menuBarAccessFeature_->viewModel()->show();
    });
}

}  // namespace velmo

namespace velmo {

std::vector<AppRuntime::RestoreCandidate> AppRuntime::savedTweaks() const {
    std::vector<RestoreCandidate> candidates;
    for (const auto& row : savedTweakRows_) {
        if (!((*settings_).*row.flag).get()) continue;
        if (row.needsLaunchAtLogin && !settings_->launchAtLogin.get()) continue;
        if (!row.isInactive()) continue;
        candidates.push_back({row.title, row.restore});
    }
    return candidates;
}

bool AppRuntime::hasSavedFinderTweaks() const {
    // The Finder keyboard tweaks are the rows that wait for Launch at Login.
    return std::any_of(savedTweakRows_.begin(), savedTweakRows_.end(), [this](const SavedTweakRow& row) {
        return row.needsLaunchAtLogin && ((*settings_).*row.flag).get();
    });
}

void AppRuntime::cancelStartupRestore() {
    if (!startupRestoreTask_) return;
    startupRestoreTask_->sleeping.cancel();
    startupRestoreTask_.reset();
}

void AppRuntime::scheduleSavedTweaksRestore() {
    cancelStartupRestore();
    if (savedTweaks().empty()) return;
    auto task = std::make_shared<StartupRestoreTask>();
    startupRestoreTask_ = task;
    host_.mainLoop->post([weak = weak_from_this(), task] {
        const auto self = weak.lock();
        if (!self || self->startupRestoreTask_ != task) return;
        task->pending = self->restoreSavedTweaksOnce();
        self->continueStartupRestore(task);
    });
}

std::vector<std::string> AppRuntime::restoreSavedTweaksOnce() {
    std::vector<std::string> pending;
    // A tweak that fails does not stop the others.
    for (const auto& candidate : savedTweaks())
        if (!candidate.restore()) pending.push_back(candidate.title);
    return pending;
}

void AppRuntime::continueStartupRestore(const std::shared_ptr<StartupRestoreTask>& task) {
    // Once nothing is pending, the remaining delays pass without sleeping.
    const auto& delays = startupRestoreRetrier_.retryDelaysMilliseconds;
    if (task->pending.empty() || task->nextDelay >= delays.size()) {
        finishStartupRestore(task);
        return;
    }
    const auto delay = delays[task->nextDelay++];
    task->sleeping = startupRestoreRetrier_.sleep(delay, [weak = weak_from_this(), task] {
        const auto self = weak.lock();
        // Cancelled: a restore that replaced it, or none, is the runtime's now.
        if (!self || self->startupRestoreTask_ != task) return;
        // Read afresh: a tweak that came on, lost its flag or changed state meanwhile drops out.
        task->pending = self->restoreSavedTweaksOnce();
        self->continueStartupRestore(task);
    });
}

void AppRuntime::finishStartupRestore(const std::shared_ptr<StartupRestoreTask>& task) {
    if (startupRestoreTask_ != task) return;  // cancelled
    startupRestoreTask_.reset();
    if (task->pending.empty()) {
        logger_.info("Saved persistent tweaks are active");
        return;
    }
    logger_.error("Saved tweak restoration exhausted its bounded retries");
    std::string titles;
    for (const auto& title : task->pending) titles += (titles.empty() ? "" : ", ") + title;
    settings_->operationMessage =
        "Tweak ini belum bisa dinyalain lagi: " + titles + ". Cek izin Velmo lalu coba aktifin lagi.";
    settings_->operationFailed = true;
}

}  // namespace velmo
