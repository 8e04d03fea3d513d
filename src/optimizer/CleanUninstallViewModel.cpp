/*
 * Drives the uninstall window over a service whose slow reads run through background_ and whose
 * answers return as blocks posted to the main loop. open() loads the list; a write to
 * pendingConfirmation makes pendingChanged() fetch the paths a removal would delete;
 * confirmUninstall() hands exactly those paths back to the service as approved. Progress and
 * outcome then return through callbacks, and finish() ends the run. Each callback holds the view
 * model weakly and does nothing once it is gone. isUninstalling is the shared gate: it is set
 * before the service is called and cleared in finish().
 */
#include "optimizer/CleanUninstallViewModel.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <variant>

namespace velmo::optimizer {

std::shared_ptr<CleanUninstallViewModel> CleanUninstallViewModel::make(std::shared_ptr<CleanUninstalling> service,
                                                                       std::shared_ptr<platform::MainLoop> mainLoop,
                                                                       Background background) {
    auto viewModel = std::shared_ptr<CleanUninstallViewModel>(
        new CleanUninstallViewModel(std::move(service), std::move(mainLoop), std::move(background)));
    // Connected only after a shared_ptr owns the object, because pendingChanged() calls
    // weak_from_this(), which would yield an empty pointer inside the constructor. The raw pointer
    // keeps the view model from owning itself through its own signal.
    viewModel->pendingConnection_ = viewModel->pendingConfirmation.changed.connect(
        [raw = viewModel.get()](const std::optional<InstalledApplication>& pending) { raw->pendingChanged(pending); });
    return viewModel;
}

CleanUninstallViewModel::CleanUninstallViewModel(std::shared_ptr<CleanUninstalling> service,
                                                 std::shared_ptr<platform::MainLoop> mainLoop, Background background)
    : service_(std::move(service)), mainLoop_(std::move(mainLoop)), background_(std::move(background)) {
    if (!background_)
        // The work holds the service and only a weak view model, so the thread may outlive both.
        background_ = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

std::optional<InstalledApplication> CleanUninstallViewModel::selectedApplication() const {
    // The selection is an id looked up in the current list, so an id that is no longer listed
    // gives nothing, not a stale application.
    const auto& selected = selectedApplicationID.get();
    if (!selected) return std::nullopt;
    for (const auto& application : applications.get())
        if (application.id() == *selected) return application;
    return std::nullopt;
}

void CleanUninstallViewModel::open() {
    if (isUninstalling) return;
    isPresented = true;
    isLoading = true;
    result = std::nullopt;
    errorMessage = std::nullopt;
    applications = {};
    selectedApplicationID = std::nullopt;
    // Every load delivers; the one that arrives last is shown.
    background_([service = service_, loop = mainLoop_, weak = weak_from_this()] {
        auto list = service->installedApplications();
        loop->post([weak, list = std::move(list)]() mutable {
            const auto self = weak.lock();
            if (!self) return;
            self->applications = std::move(list);
            self->isLoading = false;
        });
    });
}

void CleanUninstallViewModel::close() {
    if (isUninstalling) return;
    isPresented = false;
    pendingConfirmation = std::nullopt;
    result = std::nullopt;
    errorMessage = std::nullopt;
}

void CleanUninstallViewModel::pendingChanged(const std::optional<InstalledApplication>& pending) {
    // Counted up on a cancel too, so a late answer cannot fill in paths for a question already
    // withdrawn. Asking for one application makes it 1 and cancelling makes it 2; the paths that
    // then arrive carrying 1 are dropped.
    const std::uint64_t generation = ++previewGeneration_;
    pendingTargets = std::nullopt;
    if (!pending) return;
    background_([service = service_, loop = mainLoop_, weak = weak_from_this(), application = *pending, generation] {
        auto paths = service->removalPreview(application);
        loop->post([weak, generation, paths = std::move(paths)]() mutable {
            const auto self = weak.lock();
            if (!self || self->previewGeneration_ != generation) return;
            self->pendingTargets = std::move(paths);
        });
    });
}

void CleanUninstallViewModel::confirmUninstall() {
    const auto application = pendingConfirmation.get();
    if (!application) return;
    if (isUninstalling) return;
    // Only what the user was shown may go.
    if (!pendingTargets.get()) return;
    // Copied, like the application above, before pendingConfirmation is cleared: that change runs
    // pendingChanged(), which empties pendingTargets.
    auto approved = *pendingTargets.get();
    pendingConfirmation = std::nullopt;
    isUninstalling = true;
    progress = 0.0;
    status = std::string("Menyiapkan…");
    service_->uninstall(
        *application, std::move(approved),
        [weak = weak_from_this()](double fraction, const std::string& text) {
            const auto self = weak.lock();
            if (!self) return;
            // NaN is tested first because clamp's comparisons are all false for it and would let
            // it through; 1.2 becomes 1.0.
            self->progress = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
            self->status = text;
        },
        [weak = weak_from_this(), application = *application](CleanUninstalling::Outcome outcome) {
            if (const auto self = weak.lock()) self->finish(application, std::move(outcome));
        });
}

void CleanUninstallViewModel::finish(const InstalledApplication& application, CleanUninstalling::Outcome outcome) {
    isUninstalling = false;
    // An error leaves the list and the selection as they were, so the user can try again.
    if (const auto* error = std::get_if<CleanUninstallError>(&outcome)) {
        errorMessage = description(*error);
        return;
    }
    result = std::get<CleanUninstallResult>(outcome);
    // Edited as a copy and assigned back whole, so that observers see one change and no
    // half-edited list.
    auto remaining = applications.get();
    std::erase_if(remaining, [id = application.id()](const InstalledApplication& item) { return item.id() == id; });
    applications = std::move(remaining);
    selectedApplicationID = std::nullopt;
}

}  // namespace velmo::optimizer
