/*
 * Works out at construction whether the assistant should show itself, then keeps three published
 * flags in step with the system. Every check goes through refresh(), which the constructor,
 * present(), the button handlers and the timed checks share. The button handlers send the user to
 * the system, check at once and then start the timed checks, since the switch may be flipped
 * later. The stored completed flag is the only state here that outlives a launch; the constructor
 * and dismiss() write it.
 */
#include "app/SetupAssistantModel.h"

#include <chrono>

namespace velmo {

SetupAssistantModel::Dependencies SetupAssistantModel::dependencies(
    std::shared_ptr<platform::Defaults> defaults, std::shared_ptr<PermissionManaging> permissionManager,
    std::shared_ptr<platform::Permissions> permissions,
    std::shared_ptr<platform::FinderExtensionControl> finderExtension,
    std::shared_ptr<platform::MainLoop> mainLoop, bool isAutomatedTest) {
    Dependencies d;
    d.defaults = std::move(defaults);
    d.permissionManager = std::move(permissionManager);
    d.permissions = std::move(permissions);
    // Both closures hold their own reference to the extension control, so it lives as long as they
    // do. Without a control the extension reads as off and opening its settings does nothing.
    d.finderExtensionStatus = [finderExtension] { return finderExtension && finderExtension->isExtensionEnabled(); };
    d.openFinderExtensionSettings = [finderExtension] {
        if (finderExtension) finderExtension->showExtensionManagementInterface();
    };
    d.mainLoop = std::move(mainLoop);
    d.isAutomatedTest = isAutomatedTest;
    return d;
}

std::shared_ptr<SetupAssistantModel> SetupAssistantModel::make(Dependencies dependencies) {
    // The model must be owned by a shared_ptr, because the timed checks take weak_from_this().
    return std::shared_ptr<SetupAssistantModel>(new SetupAssistantModel(std::move(dependencies)));
}

SetupAssistantModel::SetupAssistantModel(Dependencies dependencies)
    : deps_(std::move(dependencies)), refreshTask_(deps_.mainLoop) {
    // A stored false is a launch that showed the assistant and ended before it was finished or
    // dismissed: it comes again. Only without any stored answer do earlier launches' keys tell of an
    // installation from before the assistant.
    const auto completed = deps_.defaults->object(completedKey);
    bool existingInstallation = false;
    if (!completed) {
        for (const auto key : existingInstallationKeys) {
            if (deps_.defaults->contains(key)) {
                existingInstallation = true;
                break;
            }
        }
    }
    if (existingInstallation) {
        // An upgrading user never sees the assistant by itself.
        isPresented.set(false);
        deps_.defaults->set(completedKey, platform::PropertyValue(true));
    } else {
        // With no stored answer or a stored false this gives true, with a stored true it gives
        // false. An automated test gets false in each case, and so also leaves an absent flag
        // absent.
        isPresented.set(!(completed && platform::lenientBool(*completed)) && !deps_.isAutomatedTest);
        // Noted at once, with this launch's other settings: the settings store writes its keys on
        // every launch, so a launch that ends with the assistant still up would otherwise pass for an
        // earlier installation next time.
        if (isPresented() && !completed) deps_.defaults->set(completedKey, platform::PropertyValue(false));
    }
    // onInputPermissionsReady is still empty here, so permissions already granted at launch do not
    // call it, and later checks see no change either.
    refresh();
}

void SetupAssistantModel::refresh() {
    // Taken before the flags are overwritten, so that the callback runs on the change to both
    // granted and not on each check. If one is revoked and a check sees it, granting it again
    // calls back once more.
    const bool wereBothGranted = accessibilityGranted.get() && inputMonitoringGranted.get();
    accessibilityGranted.set(deps_.permissions->isGranted(platform::Permission::accessibility));
    inputMonitoringGranted.set(deps_.permissions->isGranted(platform::Permission::inputMonitoring));
    finderExtensionEnabled.set(deps_.finderExtensionStatus ? deps_.finderExtensionStatus() : false);
    const bool bothGranted = accessibilityGranted.get() && inputMonitoringGranted.get();
    if (bothGranted && !wereBothGranted && onInputPermissionsReady) onInputPermissionsReady();
}

void SetupAssistantModel::refreshAfterSystemSettings() {
    std::vector<support::Milliseconds> delays;
    for (const int delay : refreshDelaysMilliseconds) delays.emplace_back(delay);
    // The weak reference lets the model be destroyed while checks are pending.
    refreshTask_.start<SetupAssistantModel>(std::move(delays), weak_from_this(),
                                            [](SetupAssistantModel& model, std::size_t) {
                                                model.refresh();
                                                return model.allReady() ? support::ScheduleStep::stop
                                                                        : support::ScheduleStep::next;
                                            });
}

void SetupAssistantModel::dismiss() {
    refreshTask_.cancel();
    deps_.defaults->set(completedKey, platform::PropertyValue(true));
    isPresented.set(false);
}

// The completed flag stays as it is, so reopening a finished assistant does not bring it back at
// the next launch.
void SetupAssistantModel::present() {
    refresh();
    isPresented.set(true);
}

std::optional<std::string> SetupAssistantModel::unavailableText(platform::Permission permission) const {
    if (!deps_.permissions || deps_.permissions->isAvailableInSession(permission)) return std::nullopt;
    return kPermissionUnavailableText;
}

void SetupAssistantModel::requestAccessibility() {
    deps_.permissions->request(platform::Permission::accessibility);
    refresh();
    refreshAfterSystemSettings();
}

void SetupAssistantModel::requestInputMonitoring() {
    deps_.permissions->request(platform::Permission::inputMonitoring);
    refresh();
    refreshAfterSystemSettings();
}

void SetupAssistantModel::openFinderExtension() {
    if (deps_.openFinderExtensionSettings) deps_.openFinderExtensionSettings();
    refresh();
    refreshAfterSystemSettings();
}

}  // namespace velmo
