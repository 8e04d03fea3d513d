#include "app/MainViewActions.h"

#include "app/AppRuntime.h"

namespace velmo {

namespace {

// A restore flag that the main window records: published, then written under its key.
std::function<void(bool)> remember(const std::shared_ptr<AppRuntime>& runtime,
                                   support::Published<bool> AppSettings::*flag, std::string_view key) {
    return [runtime, flag, key](bool value) {
        auto& settings = *runtime->settings();
        (settings.*flag) = value;
        settings.defaults()->set(key, value);
    };
}

}  // namespace

MainViewActions MainViewActions::make(const std::shared_ptr<AppRuntime>& runtime) {
    using Keys = AppSettings::Keys;
    MainViewActions actions;
    // The status-bar controller has no refresh yet; once it does, these three call it after the store.
    actions.setRunInBackground = [runtime](bool value) { runtime->settings()->setRunInBackground(value); };
    actions.setShowMenuBarIcon = [runtime](bool value) { runtime->settings()->setShowMenuBarIcon(value); };
    actions.setHideDockIconOnWindowClose = [runtime](bool value) {
        runtime->settings()->setHideDockIconOnWindowClose(value);
    };
    actions.setAutomaticUpdates = [runtime](bool value) {
        auto& settings = *runtime->settings();
        settings.automaticUpdates = value;
        settings.defaults()->set(Keys::automaticUpdates, value);
    };
    actions.rememberFinderBackspace =
        remember(runtime, &AppSettings::restoreFinderBackspace, Keys::restoreFinderBackspace);
    actions.rememberFinderCutPaste =
        remember(runtime, &AppSettings::restoreFinderCutPaste, Keys::restoreFinderCutPaste);
    actions.rememberFinderOpenWithReturn =
        remember(runtime, &AppSettings::restoreFinderOpenWithReturn, Keys::restoreFinderOpenWithReturn);
    actions.rememberFineMediaControls =
        remember(runtime, &AppSettings::restoreFineMediaControls, Keys::restoreFineMediaControls);
    actions.rememberSmoothScrolling =
        remember(runtime, &AppSettings::restoreSmoothScrolling, Keys::restoreSmoothScrolling);
    actions.rememberReverseScroll =
        remember(runtime, &AppSettings::restoreReverseScroll, Keys::restoreReverseScroll);
    return actions;
}

}  // namespace velmo
