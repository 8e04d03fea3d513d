/*
 * Builds the callbacks through which the main window reaches the runtime. Most forward to a single
 * runtime call; two small helpers produce the setters that store a value, one for plain flags and
 * one for settings that the status-bar controller must also apply. The settings, assistants and
 * controller are fetched when a callback runs, not when the record is built, so the record can be
 * made before the controller exists.
 */
#include "app/MainViewActions.h"

#include "app/AppRuntime.h"

namespace velmo {

namespace {

// A stored flag that the main window sets: published, then written under its key.
std::function<void(bool)> remember(const std::shared_ptr<AppRuntime>& runtime,
                                   support::Published<bool> AppSettings::*flag) {
    // The member pointer picks the flag, so one lambda body serves them all. The shared pointer is
    // copied, since the reference parameter ends with this call.
    return [runtime, flag](bool value) { runtime->settings()->setFlag(flag, value); };
}

}  // namespace

MainViewActions MainViewActions::make(const std::shared_ptr<AppRuntime>& runtime) {
    // Each callback, and each copy of the record, keeps the runtime alive through its own shared
    // pointer.
    MainViewActions actions;
    actions.setLaunchAtLogin = [runtime](bool value) { runtime->setLaunchAtLogin(value); };
    actions.exportSettings = [runtime] { runtime->exportSettings(); };
    actions.importSettings = [runtime] { runtime->importSettings(); };
    actions.deactivateAllTweaks = [runtime] { runtime->deactivateAllTweaks(true); };
    actions.resetSettings = [runtime] { runtime->resetSettings(); };
    actions.showSetupGuide = [runtime] { runtime->setupAssistant()->present(); };
    actions.showUninstallGuide = [runtime] { runtime->selfUninstallAssistant()->present(); };
    // The three presence settings: stored first, then the status-bar controller applies them.
    const auto presence = [runtime](void (AppSettings::*set)(bool)) {
        // Takes a setter of the settings instead of a flag, and calls it through the member
        // pointer on the settings current at that moment.
        return [runtime, set](bool value) {
            ((*runtime->settings()).*set)(value);
            // Without a controller the value is still stored; only the immediate refresh is left
            // out.
            if (const auto& controller = runtime->uiController()) controller->refresh();
        };
    };
    actions.setRunInBackground = presence(&AppSettings::setRunInBackground);
    actions.setShowMenuBarIcon = presence(&AppSettings::setShowMenuBarIcon);
    actions.setHideDockIconOnWindowClose = presence(&AppSettings::setHideDockIconOnWindowClose);
    actions.setAutomaticUpdates = remember(runtime, &AppSettings::automaticUpdates);
    actions.checkForUpdates = [runtime] { runtime->checkForUpdates(); };
    actions.installAvailableUpdate = [runtime] { runtime->installAvailableUpdate(); };
    actions.cancelUpdateDialog = [runtime] { runtime->updatePresentation()->dismiss(); };
    actions.showMenuBarAccess = [runtime] { runtime->showMenuBarAccess(); };
    actions.showAbout = [runtime] {
        if (const auto& controller = runtime->uiController()) controller->showAbout();
    };
    actions.quitApplication = [runtime] { runtime->host().application->terminate(); };
    // True only when all three hold. With the setting off the answer is false although no icon
    // shows, and without a controller it is false as well, because nothing can yet tell whether
    // the icon appeared.
    actions.isPanelIconUnseen = [runtime] {
        const auto& controller = runtime->uiController();
        return runtime->settings()->showMenuBarIcon.get() && controller && !controller->isStatusItemShown();
    };
    // From here on the callbacks only set a flag; unlike the presence settings, no controller
    // refresh follows.
    actions.rememberFinderBackspace = remember(runtime, &AppSettings::restoreFinderBackspace);
    actions.rememberFinderCutPaste = remember(runtime, &AppSettings::restoreFinderCutPaste);
    actions.rememberFinderOpenWithReturn = remember(runtime, &AppSettings::restoreFinderOpenWithReturn);
    actions.rememberFineMediaControls = remember(runtime, &AppSettings::restoreFineMediaControls);
    actions.rememberSmoothScrolling = remember(runtime, &AppSettings::restoreSmoothScrolling);
    actions.rememberReverseScroll = remember(runtime, &AppSettings::restoreReverseScroll);
    return actions;
}

}  // namespace velmo
