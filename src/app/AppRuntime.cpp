#include "app/AppRuntime.h"

#include "updater/UpdateCacheCleaner.h"
#include "core/SystemFinderContextProvider.h"
#include "tweaks/fine_media_controls/FineMediaControlsService.h"
#include "tweaks/finder_backspace/FinderBackspaceService.h"
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnService.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementService.h"
#include "updater/UpdateVersionPolicy.h"

namespace velmo {

std::shared_ptr<AppRuntime> AppRuntime::make(platform::Host host, std::shared_ptr<AppSettings> settings) {
    return std::shared_ptr<AppRuntime>(new AppRuntime(std::move(host), std::move(settings)));
}

AppRuntime::AppRuntime(platform::Host host, std::shared_ptr<AppSettings> settings)
    : host_(std::move(host)),
      featureRegistry_(std::make_shared<FeatureRegistry>()),
      updateRelaunchCoordinator_(std::make_shared<UpdateRelaunchCoordinator>(*host_.locations)),
      settings_(settings ? std::move(settings) : std::make_shared<AppSettings>(host_.defaults->standard())),
      permissionManager_(std::make_shared<PermissionManager>(host_.permissions)),
      shortcutManager_(GlobalShortcutManager::make(host_.hotKeys)),
      logger_(host_.log, "AppRuntime") {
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

    finderOpenWithReturnFeature_ = std::make_shared<FinderOpenWithReturnFeature>(
        FinderOpenWithReturnViewModel::make(permissionManager_,
                                            FinderOpenWithReturnService::make(host_, finderContextProvider()),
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

    featureRegistry_->registerFeature(finderBackspaceFeature_);
    featureRegistry_->registerFeature(finderCutPasteFeature_);
    featureRegistry_->registerFeature(finderOpenWithReturnFeature_);
    featureRegistry_->registerFeature(fineMediaControlsFeature_);
    featureRegistry_->registerFeature(smoothScrollingFeature_);
    featureRegistry_->registerFeature(reverseScrollFeature_);
}

void AppRuntime::ensureUIController() {
    if (uiController_) return;
    uiController_ = std::make_shared<ApplicationUIController>(weak_from_this(), host_);
}

void AppRuntime::start() {
    ensureUIController();
    uiController_->start();
    if (hasStarted_) return;
    hasStarted_ = true;

    UpdateCacheCleaner(*host_.locations).removeOwnedPackages();
    logger_.info("Application-owned background runtime started");
    const std::string runningVersion = host_.appInfo->shortVersion();
    const auto pending = updateRelaunchCoordinator_->pendingVersion();
    if (pending && UpdateVersionPolicy::normalized(*pending) == UpdateVersionPolicy::normalized(runningVersion)) {
        // The update that the marker announced is the one now running.
        updateRelaunchCoordinator_->removePending();
        uiController_->showMainWindow();
    }
}

void AppRuntime::cleanup() {
    for (const auto& feature : featureRegistry_->features()) feature->cleanup();
}

void AppRuntime::connectMainWindow(std::function<void()> open) {
    if (!uiController_) {
        ensureUIController();
        uiController_->start();
    }
    uiController_->openMainWindow = std::move(open);
    if (uiController_->pendingMainWindowRequest) uiController_->showMainWindow();
}

}  // namespace velmo
