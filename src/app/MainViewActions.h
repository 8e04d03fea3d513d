#pragma once

#include <functional>
#include <memory>

namespace velmo {

class AppRuntime;

// The record of callbacks through which every page action of the main window reaches the runtime.
// Each runs on the main thread and reports, if at all, through the settings' result line. A member
// stays empty until the object it drives exists; callers check before calling.
struct MainViewActions {
    std::function<void(bool)> setLaunchAtLogin;
    std::function<void(bool)> setRunInBackground;
    std::function<void(bool)> setShowMenuBarIcon;
    std::function<void(bool)> setAutomaticUpdates;
    std::function<void(bool)> setHideDockIconOnWindowClose;
    std::function<void()> exportSettings;
    std::function<void()> importSettings;
    std::function<void()> deactivateAllTweaks;
    std::function<void()> resetSettings;
    std::function<void()> showSetupGuide;
    std::function<void()> showUninstallGuide;
    std::function<void()> checkForUpdates;
    std::function<void()> installAvailableUpdate;
    std::function<void()> cancelUpdateDialog;
    std::function<void()> showMenuBarAccess;
    // The window's own doors, for desktops without a tray: the About panel and the quit.
    std::function<void()> showAbout;
    std::function<void()> quitApplication;
    // Whether the panel icon is switched on but this session's panel shows it nowhere (no tray host).
    std::function<bool()> isPanelIconUnseen;
    std::function<void(bool)> rememberFinderBackspace;
    std::function<void(bool)> rememberFinderCutPaste;
    std::function<void(bool)> rememberFinderOpenWithReturn;
    std::function<void(bool)> rememberFineMediaControls;
    std::function<void(bool)> rememberSmoothScrolling;
    std::function<void(bool)> rememberReverseScroll;

    // The record for the main window, built from the runtime (held strongly: it lives as long as
    // the process).
    static MainViewActions make(const std::shared_ptr<AppRuntime>& runtime);
};

}  // namespace velmo
