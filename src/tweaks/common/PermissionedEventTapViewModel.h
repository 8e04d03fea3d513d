#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FeaturePermission.h"
#include "core/FeatureState.h"
#include "core/PermissionManaging.h"
#include "platform/MainLoop.h"
#include "support/Observable.h"
#include "support/ScheduleRunner.h"
#include "tweaks/common/PermissionedEventTapServicing.h"

namespace velmo {

// The permission-gated state machine of a tweak: it checks and asks for Accessibility and then Input
// Monitoring, waits for a grant, asks the user to confirm, activates the service, checks its health every
// 2 s and recovers it after the system disabled its tap. The variants (twins, subclasses, later modes)
// differ in their texts and in what they do when the service starts and stops. Main thread only.
class PermissionedEventTapViewModel : public support::ObservableObject,
                                      public std::enable_shared_from_this<PermissionedEventTapViewModel> {
public:
    // What tells one tweak's view model from another's.
    struct Configuration {
        // Starts the waiting texts: head + permission name + "…", or head + "desktop…".
        std::string waitingTextHead;
        // The failure message once the recovery schedule has given up.
        std::string recoveryExhaustedMessage;
    };

    static constexpr std::chrono::milliseconds firstRecheckDelay{700};
    static constexpr std::chrono::milliseconds recheckInterval{1000};
    static constexpr std::size_t recheckCount = 10;
    static constexpr std::chrono::milliseconds healthCheckInterval{2000};
    static constexpr std::array<std::chrono::milliseconds, 5> recoveryDelays = {
        std::chrono::milliseconds{250}, std::chrono::milliseconds{500}, std::chrono::milliseconds{1000},
        std::chrono::milliseconds{2000}, std::chrono::milliseconds{3000}};

    static Configuration defaultConfiguration();
    static std::shared_ptr<PermissionedEventTapViewModel> make(
        std::shared_ptr<PermissionManaging> permissionManager,
        std::shared_ptr<PermissionedEventTapServicing> service, std::shared_ptr<platform::MainLoop> mainLoop);
    ~PermissionedEventTapViewModel() override;

    support::Published<FeatureState> state{this, FeatureState::inactive};
    // The text of the failure alert.
    support::Published<std::optional<std::string>> failureMessage{this};

    bool isOn() const;
    // The session cannot run the service at all (as opposed to a permission still to be granted): the
    // switch is locked, enabling and restoring do nothing. Asked anew each time, nothing is stored.
    bool isUnavailableInSession() const { return !service_->isAvailableInSession(); }
    // The line that says why the switch is locked; nothing while it is not.
    std::optional<std::string> unavailableText() const;
    bool isBusy() const;
    bool shouldShowConfirmation() const;
    bool shouldShowFailure() const;
    // The line under the switch. A failure shows the generic retry line, never the message itself.
    std::optional<std::string> statusText() const;

    bool isWaitingForPermission() const { return isWaitingForPermission_; }
    std::optional<FeaturePermission> pendingPermission() const { return pendingPermission_; }
    bool hasPermissionRecheckTask() const { return recheckTask_.isRunning(); }
    bool hasHealthCheckTask() const;
    bool hasRecoveryTask() const { return recoveryTask_.isRunning(); }
    const std::vector<FeaturePermission>& permissionOrder() const { return permissionOrder_; }
    const Configuration& configuration() const { return configuration_; }

    // The switch was turned on: from inactive or failed, walks the permissions towards the confirmation.
    virtual void requestEnable();
    // One check of the awaited permission; when it is granted now, the walk goes on. Returns whether it was.
    virtual bool recheckPendingPermission();
    // While a permission is awaited: checks it 0.7 s from now and then every 1.0 s, ten checks in all.
    virtual void applicationDidBecomeActive();
    // The user confirmed: activates the service.
    virtual void confirmActivation();
    // Silent activation at launch when every permission is granted already. Returns whether it is active.
    virtual bool restoreAtLaunch();
    virtual void cancelConfirmation();
    virtual void dismissFailure();
    // The switch was turned off.
    virtual void deactivate();
    // Unconditional stop (quit, or every tweak switched off); the failure message stays.
    virtual void cleanup();

protected:
    PermissionedEventTapViewModel(std::shared_ptr<PermissionManaging> permissionManager,
                                  std::shared_ptr<PermissionedEventTapServicing> service,
                                  std::shared_ptr<platform::MainLoop> mainLoop, Configuration configuration);

    // Finishes the construction of a view model that was just made: connects the service's emergency
    // callback, which holds the view model weakly.
    template <class ViewModel>
    static std::shared_ptr<ViewModel> connected(ViewModel* made) {
        std::shared_ptr<ViewModel> viewModel(made);
        viewModel->connectService();
        return viewModel;
    }

    virtual void startHealthMonitoring();
    virtual void stopHealthMonitoring();
    virtual void recoverActiveService();
    virtual void failPendingPermissionCheck();
    virtual void requestNextMissingPermissionOrConfirm();

    // Why this session cannot run the service.
    virtual std::string sessionUnavailableText() const;

    // Runs after active is published and before the health loop starts.
    virtual void serviceDidActivate() {}
    // Runs whenever the tweak leaves or fails to reach active: after a stop once inactive is
    // published, after a failed activation or an exhausted recovery right after the service's cleanup.
    virtual void serviceDidStop() {}

    PermissionedEventTapServicing& service() const { return *service_; }
    const std::shared_ptr<platform::MainLoop>& mainLoop() const { return mainLoop_; }

private:
    void connectService();
    bool isState(FeatureState::Kind kind) const { return state.get().kind() == kind; }
    void activateService(bool reportsFailure);

    std::shared_ptr<PermissionManaging> permissionManager_;
    std::shared_ptr<PermissionedEventTapServicing> service_;
    std::shared_ptr<platform::MainLoop> mainLoop_;
    Configuration configuration_;
    bool isWaitingForPermission_ = false;
    std::optional<FeaturePermission> pendingPermission_;
    support::ScheduleRunner recheckTask_;
    platform::Cancellable healthCheckTask_;
    support::ScheduleRunner recoveryTask_;
    const std::vector<FeaturePermission> permissionOrder_ = {FeaturePermission::accessibility,
                                                             FeaturePermission::inputMonitoring};
};

}  // namespace velmo
