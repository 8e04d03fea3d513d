/*
 * Keeps the published monitor state fresh around the shared tweak state machine. The constructor
 * takes a first reading, make then registers the screen observer, and each screen change posts a
 * new reading to the main loop. The three overrides read again before they call the base class, so
 * that whatever it publishes meets a current environment.
 */
#include "tweaks/fine_media_controls/FineMediaControlsViewModel.h"

#include "platform/Screens.h"

namespace velmo {

std::shared_ptr<FineMediaControlsViewModel> FineMediaControlsViewModel::make(
    std::shared_ptr<PermissionManaging> permissionManager,
    std::shared_ptr<PermissionedEventTapServicing> service, std::shared_ptr<platform::MainLoop> mainLoop,
    std::shared_ptr<platform::NotificationCenter> notifications,
    std::shared_ptr<FineMediaControlEnvironmentProviding> environmentProvider) {
    auto viewModel = connected(
        new FineMediaControlsViewModel(std::move(permissionManager), std::move(service), std::move(mainLoop),
                                       std::move(notifications), std::move(environmentProvider)));
    // Cannot move into the constructor: weak_from_this gives an empty pointer until a shared_ptr
    // owns the object.
    viewModel->startObservingScreens();
    return viewModel;
}

FineMediaControlsViewModel::FineMediaControlsViewModel(
    std::shared_ptr<PermissionManaging> permissionManager,
    std::shared_ptr<PermissionedEventTapServicing> service, std::shared_ptr<platform::MainLoop> mainLoop,
    std::shared_ptr<platform::NotificationCenter> notifications,
    std::shared_ptr<FineMediaControlEnvironmentProviding> environmentProvider)
    : PermissionedEventTapViewModel(std::move(permissionManager), std::move(service), std::move(mainLoop),
                                    defaultConfiguration()),
      notifications_(std::move(notifications)),
      environmentProvider_(std::move(environmentProvider)) {
    refreshEnvironment();
}

FineMediaControlsViewModel::~FineMediaControlsViewModel() {
    // The token is empty if observing never began, and then there is nothing to remove.
    if (screenObserver_) notifications_->removeObserver(screenObserver_);
}

void FineMediaControlsViewModel::startObservingScreens() {
    // Held weakly, so that neither the observer nor a posted block keeps the view model alive. The
    // pointer has the base type, hence the static cast back, which holds because this very object
    // supplied it.
    std::weak_ptr<PermissionedEventTapViewModel> weak = weak_from_this();
    screenObserver_ = notifications_->addObserver(
        std::string(platform::kScreenParametersDidChangeNotification),
        [weak, loop = std::weak_ptr<platform::MainLoop>(mainLoop())](const platform::Notification&) {
            // Read after the change has settled, on the main loop.
            if (const auto mainLoop = loop.lock()) {
                // The view model may go away between the post and its run, so the weak pointer is
                // locked only inside the block.
                mainLoop->post([weak] {
                    if (const auto self = std::static_pointer_cast<FineMediaControlsViewModel>(weak.lock()))
                        self->refreshEnvironment();
                });
            }
        });
}

void FineMediaControlsViewModel::refreshEnvironment() {
    environment = environmentProvider_->currentEnvironment();
}

void FineMediaControlsViewModel::requestEnable() {
    refreshEnvironment();
    PermissionedEventTapViewModel::requestEnable();
}

void FineMediaControlsViewModel::confirmActivation() {
    refreshEnvironment();
    PermissionedEventTapViewModel::confirmActivation();
}

bool FineMediaControlsViewModel::restoreAtLaunch() {
    refreshEnvironment();
    return PermissionedEventTapViewModel::restoreAtLaunch();
}

}  // namespace velmo
