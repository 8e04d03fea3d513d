#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/MainLoop.h"
#include "tweaks/cleaning_mode/CleaningModeServicing.h"
#include "tweaks/common/PermissionedEventTapViewModel.h"

namespace velmo {

// Cleaning Mode or Cat Mode: the tweak state machine over the mode's service, with the twins' texts.
// It keeps no health loop and no recovery: the service guards itself and tells of an end it made
// itself, which turns the switch off without a message. While the mode runs, automaticExitDate says
// when it ends by itself. The modes are never restored at launch. Main thread only.
class CleaningModeViewModel : public PermissionedEventTapViewModel {
public:
    static Configuration configuration();
    static std::shared_ptr<CleaningModeViewModel> make(std::shared_ptr<PermissionManaging> permissionManager,
                                                       std::shared_ptr<CleaningModeServicing> service,
                                                       std::function<int()> automaticExitMinutes,
                                                       std::shared_ptr<platform::MainLoop> mainLoop);

    // Present exactly while the mode runs after a confirmation.
    support::Published<std::optional<platform::MainLoop::WallTime>> automaticExitDate{this};

    // The modes are never switched on at launch.
    bool restoreAtLaunch() override { return false; }

    const std::shared_ptr<CleaningModeServicing>& modeService() const { return modeService_; }

protected:
    CleaningModeViewModel(std::shared_ptr<PermissionManaging> permissionManager,
                          std::shared_ptr<CleaningModeServicing> modeService,
                          std::function<int()> automaticExitMinutes,
                          std::shared_ptr<platform::MainLoop> mainLoop);

    std::string sessionUnavailableText() const override;
    void serviceDidActivate() override;
    // The mode's service guards itself; nothing is watched here.
    void startHealthMonitoring() override {}
    // Reached only through the service's notice that the mode ended by itself.
    void recoverActiveService() override;

private:
    class ServiceAdapter;

    std::shared_ptr<CleaningModeServicing> modeService_;
    std::function<int()> automaticExitMinutes_;
};

}  // namespace velmo
