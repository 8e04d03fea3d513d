#pragma once

#include "app/ApplicationUIController.h"
#include "core/AppSettings.h"
#include "core/FeatureRegistry.h"
#include "core/PermissionManager.h"
#include "platform/Host.h"
#include "tweaks/fine_media_controls/FineMediaControlsFeature.h"
#include "tweaks/finder_backspace/FinderBackspaceFeature.h"
#include "tweaks/finder_cut_paste/FinderCutPasteFeature.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnFeature.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementFeature.h"
#include "updater/UpdateRelaunchCoordinator.h"
#include "utilities/shortcuts/GlobalShortcutManager.h"

#include <memory>

namespace velmo {

// The single application object and composition root: it builds and owns every long-lived object,
// starts them once launching has finished and stops them at termination. Main thread only.
class AppRuntime : public std::enable_shared_from_this<AppRuntime> {
public:
    // Without a settings store the runtime builds one over the standard defaults.
    static std::shared_ptr<AppRuntime> make(platform::Host host, std::shared_ptr<AppSettings> settings = nullptr);

    // Starts the status-bar controller on every call and the one-time start-up work on the first.
    void start();
    // Stops everything that runs; called at termination.
    void cleanup();
    // Stores the action that opens the main window with the status-bar controller.
    void connectMainWindow(std::function<void()> open);

    const platform::Host& host() const { return host_; }
    const std::shared_ptr<FeatureRegistry>& featureRegistry() const { return featureRegistry_; }
    const std::shared_ptr<AppSettings>& settings() const { return settings_; }
    // Shared by every view model of a permission-gated tweak.
    const std::shared_ptr<PermissionManager>& permissionManager() const { return permissionManager_; }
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
    // The global shortcuts. The runtime holds the manager until the utility view model, which
    // installs the handlers and registers the stored assignments, takes it over.
    const std::shared_ptr<GlobalShortcutManager>& shortcutManager() const { return shortcutManager_; }
    const std::shared_ptr<UpdateRelaunchCoordinator>& updateRelaunchCoordinator() const {
        return updateRelaunchCoordinator_;
    }
    const std::shared_ptr<ApplicationUIController>& uiController() const { return uiController_; }
    bool hasStarted() const { return hasStarted_; }
    bool isCheckingForUpdates = false;
    // Heard before the main window is brought forward on request.
    std::function<void()> onMainWindowRequested;

private:
    AppRuntime(platform::Host host, std::shared_ptr<AppSettings> settings);
    void ensureUIController();

    platform::Host host_;
    std::shared_ptr<FeatureRegistry> featureRegistry_;
    std::shared_ptr<UpdateRelaunchCoordinator> updateRelaunchCoordinator_;
    std::shared_ptr<AppSettings> settings_;
    std::shared_ptr<PermissionManager> permissionManager_;
    std::shared_ptr<FinderBackspaceFeature> finderBackspaceFeature_;
    std::shared_ptr<FinderCutPasteFeature> finderCutPasteFeature_;
    std::shared_ptr<FinderOpenWithReturnFeature> finderOpenWithReturnFeature_;
    std::shared_ptr<FineMediaControlsFeature> fineMediaControlsFeature_;
    std::shared_ptr<ScrollEnhancementFeature> smoothScrollingFeature_;
    std::shared_ptr<ScrollEnhancementFeature> reverseScrollFeature_;
    std::shared_ptr<GlobalShortcutManager> shortcutManager_;
    std::shared_ptr<ApplicationUIController> uiController_;
    bool hasStarted_ = false;
    platform::Logger logger_;
};

}  // namespace velmo
