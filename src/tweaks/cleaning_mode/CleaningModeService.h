#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/Host.h"
#include "tweaks/cleaning_mode/CleaningModeServiceError.h"
#include "tweaks/cleaning_mode/CleaningModeServicing.h"
#include "tweaks/cleaning_mode/CleaningOverlayController.h"
#include "tweaks/cleaning_mode/InputBlocker.h"

namespace velmo {

// One input-blocking mode: Cleaning Mode covers every screen in black, Cat Mode shows only a small
// notice per screen. Input is blocked only while the ways out are armed: the exit gesture, the
// automatic exit after the configured minutes and a watchdog that ends the mode within a second once
// the blocking or the covering can no longer be guaranteed. Both timers run on the continuous clock,
// so time spent asleep counts. Main thread only.
class CleaningModeService : public CleaningModeServicing,
                            public std::enable_shared_from_this<CleaningModeService> {
public:
    static constexpr std::chrono::seconds healthCheckInterval{1};
    static constexpr int fallbackAutoExitMinutes = 3;

    // automaticExitMinutes is asked at every activation.
    static std::shared_ptr<CleaningModeService> make(const platform::Host& host,
                                                     std::function<int()> automaticExitMinutes,
                                                     bool showsOverlay);
    ~CleaningModeService() override;

    // The minutes as the mode uses them: one of the permitted values, else 3.
    static int effectiveAutoExitMinutes(int minutes);

    void setOnEmergencyDeactivation(std::function<void()> callback) override {
        onEmergencyDeactivation_ = std::move(callback);
    }
    bool isActive() const override { return isActive_; }
    bool isAvailableInSession() const override { return inputBlocker_->isAvailableInSession(); }
    // Throws CleaningModeServiceError, InputBlockerError, or whatever stopped the timers from being armed.
    void activate() override;
    void deactivate() override;

    bool showsOverlay() const { return showsOverlay_; }
    const std::shared_ptr<InputBlocker>& inputBlocker() const { return inputBlocker_; }
    const std::shared_ptr<CleaningOverlayController>& overlayController() const { return overlayController_; }
    // An empty task handle counts as cancelled.
    bool hasAutomaticExitTask() const { return !automaticExitTask_.isCancelled(); }
    bool hasHealthTask() const { return !healthTask_.isCancelled(); }

private:
    CleaningModeService(const platform::Host& host, std::function<int()> automaticExitMinutes,
                        bool showsOverlay);
    void connectBlocker();
    void endByItself();
    void scheduleAutomaticExit(int minutes);
    void armAutomaticExit(platform::MainLoop::Duration delay);
    // Ends the mode once its deadline has passed on the continuous clock. Returns whether it did.
    bool exitIfDue();
    void scheduleHealthCheck();
    void checkHealth();
    void cancelTimers();

    std::function<void()> onEmergencyDeactivation_;
    bool isActive_ = false;
    std::shared_ptr<InputBlocker> inputBlocker_;
    std::shared_ptr<CleaningOverlayController> overlayController_;
    std::function<int()> automaticExitMinutes_;
    bool showsOverlay_;
    platform::Cancellable automaticExitTask_;
    platform::Cancellable healthTask_;
    platform::MainLoop::ContinuousTime automaticExitDeadline_{};
    int automaticExitAfterMinutes_ = fallbackAutoExitMinutes;
    std::shared_ptr<platform::MainLoop> mainLoop_;
    std::shared_ptr<platform::RunningInstances> runningInstances_;
    platform::Logger logger_;
};

}  // namespace velmo
