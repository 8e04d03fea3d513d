#include "tweaks/cleaning_mode/CleaningModeViewModel.h"

#include "tweaks/cleaning_mode/CleaningModeService.h"

namespace velmo {

// The mode's service as the state machine drives it. Stopping it, for whatever reason, also clears
// the automatic exit date, before the state machine publishes the state that follows.
class CleaningModeViewModel::ServiceAdapter final : public PermissionedEventTapServicing {
public:
    explicit ServiceAdapter(std::shared_ptr<CleaningModeServicing> service) : service_(std::move(service)) {}

    bool isAvailableInSession() const override { return service_->isAvailableInSession(); }
    bool isActive() const override { return service_->isActive(); }
    void setOnEmergencyDeactivation(std::function<void()> callback) override {
        service_->setOnEmergencyDeactivation(std::move(callback));
    }
    void activate() override { service_->activate(); }
    void deactivate() override {
        service_->deactivate();
        if (owner) owner->automaticExitDate = std::nullopt;
    }
    void cleanup() override { deactivate(); }
    bool recoverIfNeeded() override { return service_->isActive(); }

    // The view model that owns this adapter, and so outlives it.
    CleaningModeViewModel* owner = nullptr;

private:
    std::shared_ptr<CleaningModeServicing> service_;
};

PermissionedEventTapViewModel::Configuration CleaningModeViewModel::configuration() {
    // No recovery schedule runs, so there is no message for its end.
    return {"Nunggu izin ", ""};
}

std::shared_ptr<CleaningModeViewModel> CleaningModeViewModel::make(
    std::shared_ptr<PermissionManaging> permissionManager, std::shared_ptr<CleaningModeServicing> service,
    std::function<int()> automaticExitMinutes, std::shared_ptr<platform::MainLoop> mainLoop) {
    return connected(new CleaningModeViewModel(std::move(permissionManager), std::move(service),
                                               std::move(automaticExitMinutes), std::move(mainLoop)));
}

CleaningModeViewModel::CleaningModeViewModel(std::shared_ptr<PermissionManaging> permissionManager,
                                             std::shared_ptr<CleaningModeServicing> modeService,
                                             std::function<int()> automaticExitMinutes,
                                             std::shared_ptr<platform::MainLoop> mainLoop)
    : PermissionedEventTapViewModel(std::move(permissionManager),
                                    std::make_shared<ServiceAdapter>(modeService), std::move(mainLoop),
                                    configuration()),
      modeService_(std::move(modeService)),
      automaticExitMinutes_(std::move(automaticExitMinutes)) {
    static_cast<ServiceAdapter&>(service()).owner = this;
}

std::string CleaningModeViewModel::sessionUnavailableText() const {
    return "Nggak bisa jalan di sesi desktop ini: butuh layar X11, bukan Wayland.";
}

void CleaningModeViewModel::serviceDidActivate() {
    // The minutes as the service applies them, so that the date is when the mode really ends.
    const int minutes =
        CleaningModeService::effectiveAutoExitMinutes(automaticExitMinutes_ ? automaticExitMinutes_() : 0);
    automaticExitDate = mainLoop()->now() + std::chrono::minutes(minutes);
}

void CleaningModeViewModel::recoverActiveService() {
    // The service has stopped blocking and closed its windows already.
    state = FeatureState::inactive;
    automaticExitDate = std::nullopt;
}

}  // namespace velmo
