#include "app/ApplicationUIController.h"

#include "app/AppRuntime.h"

namespace velmo {

ApplicationUIController::ApplicationUIController(std::weak_ptr<AppRuntime> runtime, platform::Host host)
    : runtime_(std::move(runtime)), host_(std::move(host)) {}

void ApplicationUIController::start() { ++startCount_; }

void ApplicationUIController::showMainWindow() {
    if (auto runtime = runtime_.lock(); runtime && runtime->onMainWindowRequested) runtime->onMainWindowRequested();
    host_.application->setActivationPolicy(platform::ActivationPolicy::regular);
    if (openMainWindow) {
        pendingMainWindowRequest = false;
        openMainWindow();
    } else {
        pendingMainWindowRequest = true;
    }
    host_.application->activate();
}

}  // namespace velmo
