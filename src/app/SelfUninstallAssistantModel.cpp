/*
 * Guides the removal of the application from inside itself. Opening the dialog reads whether the
 * Finder extension is on and whether the application can be removed; a request then leads to the
 * extension settings, to a confirmation or to an error. Confirming starts the service, whose
 * result comes back through the main loop and either ends the application or shows the failure.
 * While the removal runs, the dialog cannot be dismissed.
 */
#include "app/SelfUninstallAssistantModel.h"

#include <chrono>
#include <vector>

namespace velmo {

SelfUninstallAssistantModel::Dependencies SelfUninstallAssistantModel::dependencies(
    std::shared_ptr<SelfUninstalling> service, std::shared_ptr<platform::FinderExtensionControl> finderExtension,
    std::function<void()> terminateApplication, std::shared_ptr<platform::MainLoop> mainLoop) {
    Dependencies d;
    d.service = std::move(service);
    // A missing extension control counts as a disabled extension, so it does not hold up the
    // removal.
    d.finderExtensionStatus = [finderExtension] { return finderExtension && finderExtension->isExtensionEnabled(); };
    d.openFinderExtensionSettings = [finderExtension] {
        if (finderExtension) finderExtension->showExtensionManagementInterface();
    };
    d.terminateApplication = std::move(terminateApplication);
    d.mainLoop = std::move(mainLoop);
    return d;
}

std::shared_ptr<SelfUninstallAssistantModel> SelfUninstallAssistantModel::make(Dependencies dependencies) {
    // Shared ownership is required: the delayed refresh and the uninstall callback both rely on
    // weak_from_this.
    return std::shared_ptr<SelfUninstallAssistantModel>(new SelfUninstallAssistantModel(std::move(dependencies)));
}

SelfUninstallAssistantModel::SelfUninstallAssistantModel(Dependencies dependencies)
    : deps_(std::move(dependencies)), refreshTask_(deps_.mainLoop) {
    // Fills both values at once, so they are valid before the first present.
    refresh();
}

void SelfUninstallAssistantModel::refresh() {
    finderExtensionEnabled = deps_.finderExtensionStatus ? deps_.finderExtensionStatus() : false;
    canRemoveApplication = deps_.service && deps_.service->isEligible();
}

void SelfUninstallAssistantModel::refreshAfterSystemSettings() {
    std::vector<support::Milliseconds> delays;
    for (const int delay : refreshDelaysMilliseconds) delays.emplace_back(delay);
    // Looks again after each delay while the extension is still on, and stops at the first look
    // that finds it off or when the delays run out. The weak reference lets the model go in
    // between.
    refreshTask_.start<SelfUninstallAssistantModel>(
        std::move(delays), weak_from_this(), [](SelfUninstallAssistantModel& model, std::size_t) {
            model.refresh();
            return model.finderExtensionEnabled() ? support::ScheduleStep::next : support::ScheduleStep::stop;
        });
}

void SelfUninstallAssistantModel::present() {
    errorMessage = std::nullopt;
    // Done before the dialog is shown, so that it opens with current values.
    refresh();
    isPresented = true;
}

void SelfUninstallAssistantModel::dismiss() {
    if (isUninstalling()) return;
    refreshTask_.cancel();
    showsConfirmation = false;
    errorMessage = std::nullopt;
    isPresented = false;
}

void SelfUninstallAssistantModel::requestUninstall() {
    refresh();
    // Checked before eligibility: with the extension on, the user is sent to its settings and has
    // to ask again afterwards.
    if (finderExtensionEnabled()) {
        openFinderExtensionSettings();
        return;
    }
    if (canRemoveApplication())
        showsConfirmation = true;
    else
        errorMessage = selfUninstallErrorDescription(SelfUninstallError::invalidApplication);
}

void SelfUninstallAssistantModel::openFinderExtensionSettings() {
    if (deps_.openFinderExtensionSettings) deps_.openFinderExtensionSettings();
    refreshAfterSystemSettings();
}

void SelfUninstallAssistantModel::confirmUninstall() {
    // What the user confirmed, not a fresh look.
    if (!showsConfirmation() || finderExtensionEnabled() || !canRemoveApplication()) return;
    // Cleared before anything else runs, so a second confirmation stops at the check above.
    showsConfirmation = false;
    isUninstalling = true;
    if (prepareForUninstall) prepareForUninstall();
    if (!deps_.service) {
        // Without this reset, dismiss would keep refusing.
        isUninstalling = false;
        return;
    }
    // The loop is captured on its own, so the result can be posted even when the model is gone.
    deps_.service->uninstall([weak = weak_from_this(), mainLoop = deps_.mainLoop](SelfUninstalling::Result result) {
        // Always a task of its own: a refusal answers inside this very call.
        mainLoop->post([weak, result = std::move(result)] {
            const auto model = weak.lock();
            if (!model) return;
            model->isUninstalling = false;
            if (result.succeeded()) {
                if (model->deps_.terminateApplication) model->deps_.terminateApplication();
            } else {
                model->errorMessage = result.error;
            }
        });
    });
}

}  // namespace velmo
