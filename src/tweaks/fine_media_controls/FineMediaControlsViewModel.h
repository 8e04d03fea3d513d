#pragma once

#include <memory>

#include "platform/NotificationCenter.h"
#include "tweaks/common/PermissionedEventTapViewModel.h"
#include "tweaks/fine_media_controls/FineMediaControlEnvironment.h"

namespace velmo {

// Fine Volume & Brightness: the shared tweak state machine that also publishes whether a monitor is
// attached, for the wording of its confirmation. The environment is read at construction, at every
// change of the screens, and anew before enabling, confirming and restoring.
class FineMediaControlsViewModel : public PermissionedEventTapViewModel {
public:
    static std::shared_ptr<FineMediaControlsViewModel> make(
        std::shared_ptr<PermissionManaging> permissionManager,
        std::shared_ptr<PermissionedEventTapServicing> service, std::shared_ptr<platform::MainLoop> mainLoop,
        std::shared_ptr<platform::NotificationCenter> notifications,
        std::shared_ptr<FineMediaControlEnvironmentProviding> environmentProvider);
    ~FineMediaControlsViewModel() override;

    support::Published<FineMediaControlEnvironment> environment{this};

    const std::shared_ptr<FineMediaControlEnvironmentProviding>& environmentProvider() const {
        return environmentProvider_;
    }
    bool isObservingScreens() const { return static_cast<bool>(screenObserver_); }

    void requestEnable() override;
    void confirmActivation() override;
    bool restoreAtLaunch() override;

protected:
    FineMediaControlsViewModel(std::shared_ptr<PermissionManaging> permissionManager,
                               std::shared_ptr<PermissionedEventTapServicing> service,
                               std::shared_ptr<platform::MainLoop> mainLoop,
                               std::shared_ptr<platform::NotificationCenter> notifications,
                               std::shared_ptr<FineMediaControlEnvironmentProviding> environmentProvider);

private:
    void refreshEnvironment();
    void startObservingScreens();

    std::shared_ptr<platform::NotificationCenter> notifications_;
    std::shared_ptr<FineMediaControlEnvironmentProviding> environmentProvider_;
    platform::ObserverToken screenObserver_;
};

}  // namespace velmo
