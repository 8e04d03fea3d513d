/*
 * Runs one input-blocking mode from start to end. activate() shows the overlay, arms two timers
 * and starts the blocker; deactivate() takes all of it down. The exit gesture, a tap failure, the
 * deadline and the watchdog all lead to endByItself(), which deactivates first and then tells the
 * listener. Callbacks hold weak pointers, so a pending timer does not keep the service alive.
 */
#include "tweaks/cleaning_mode/CleaningModeService.h"

#include "core/AppSettings.h"

namespace velmo {

std::shared_ptr<CleaningModeService> CleaningModeService::make(const platform::Host& host,
                                                               std::function<int()> automaticExitMinutes,
                                                               bool showsOverlay) {
    std::shared_ptr<CleaningModeService> service(
        new CleaningModeService(host, std::move(automaticExitMinutes), showsOverlay));
    // Has to wait until the shared_ptr owns the object: weak_from_this() gives an empty pointer
    // inside the constructor, and the blocker's notices would then do nothing.
    service->connectBlocker();
    return service;
}

CleaningModeService::CleaningModeService(const platform::Host& host,
                                         std::function<int()> automaticExitMinutes, bool showsOverlay)
    : inputBlocker_(InputBlocker::make(host)),
      overlayController_(CleaningOverlayController::make(host.overlayWindows, host.screens,
                                                         host.notifications, host.mainLoop)),
      automaticExitMinutes_(std::move(automaticExitMinutes)),
      showsOverlay_(showsOverlay),
      mainLoop_(host.mainLoop),
      runningInstances_(host.runningInstances),
      logger_(host.log, "CleaningMode") {}

// The blocker removes its tap and the controller closes its windows as they go.
CleaningModeService::~CleaningModeService() { cancelTimers(); }

// The view model calls this too when it works out the date it shows, so both agree as long as they
// are given the same minutes.
int CleaningModeService::effectiveAutoExitMinutes(int minutes) {
    return AppSettings::isAllowedAutoExit(minutes) ? minutes : fallbackAutoExitMinutes;
}

void CleaningModeService::connectBlocker() {
    // A notice posted before the mode ended another way finds it inactive and changes nothing.
    auto endIfActive = [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (self && self->isActive_) self->endByItself();
    };
    // The service owns the blocker and the blocker holds this callback; a strong pointer in it
    // would be a cycle that keeps both alive.
    inputBlocker_->onExitGesture = endIfActive;
    inputBlocker_->onTapFailure = endIfActive;
}

void CleaningModeService::activate() {
    if (isActive_) return;
    // Checked before the try block, as nothing has been shown or armed that would need undoing.
    if (runningInstances_->isAnotherInstanceRunning()) {
        logger_.error("Activation stopped because another Velmo instance is running");
        throw CleaningModeServiceError(CleaningModeServiceError::Case::anotherInstanceRunning);
    }
    const int minutes = effectiveAutoExitMinutes(automaticExitMinutes_ ? automaticExitMinutes_() : 0);
    try {
        if (!overlayController_->show(minutes, !showsOverlay_))
            throw CleaningModeServiceError(CleaningModeServiceError::Case::overlayUnavailable);
        // The ways out are armed before anything is blocked; the blocker, which also watches for the
        // exit gesture, starts last.
        scheduleAutomaticExit(minutes);
        scheduleHealthCheck();
        inputBlocker_->start();
    } catch (const std::exception& error) {
        // Undoes whatever was reached, so stop() also runs on a blocker that was never started and
        // must tolerate that. The bare throw keeps the original exception type for the caller.
        cancelTimers();
        overlayController_->hide();
        inputBlocker_->stop();
        isActive_ = false;
        logger_.error(std::string("Cleaning Mode activation failed: ") + error.what());
        throw;
    }
    // Set only once everything has succeeded; an exit notice or timer that runs earlier finds the
    // mode inactive and ends nothing.
    isActive_ = true;
    logger_.info("Cleaning Mode activated");
}

// Does not ask whether the mode runs, so each step must be harmless when repeated. Input is
// released before the windows close.
void CleaningModeService::deactivate() {
    cancelTimers();
    inputBlocker_->stop();
    overlayController_->hide();
    isActive_ = false;
    logger_.info("Cleaning Mode deactivated");
}

void CleaningModeService::endByItself() {
    deactivate();
    if (onEmergencyDeactivation_) {
        const auto callback = onEmergencyDeactivation_;  // the callback may replace itself
        callback();
    }
}

void CleaningModeService::cancelTimers() {
    automaticExitTask_.cancel();
    automaticExitTask_ = {};
    healthTask_.cancel();
    healthTask_ = {};
}

void CleaningModeService::scheduleAutomaticExit(int minutes) {
    automaticExitAfterMinutes_ = minutes;
    const auto delay = std::chrono::minutes(minutes);
    // The deadline decides when the mode ends; the timer is only a wake-up to compare the clock
    // with it.
    automaticExitDeadline_ = mainLoop_->continuousNow() + delay;
    armAutomaticExit(delay);
}

void CleaningModeService::armAutomaticExit(platform::MainLoop::Duration delay) {
    automaticExitTask_.cancel();
    automaticExitTask_ = mainLoop_->after(delay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || !self->isActive_) return;
        // A timer that ran slow (the system slept) is armed again for what is left.
        if (!self->exitIfDue())
            self->armAutomaticExit(self->automaticExitDeadline_ - self->mainLoop_->continuousNow());
    });
}

// Shared by the exit timer and the watchdog, so whichever runs first after the deadline ends the
// mode. With 3 minutes set and a sleep from minute 1 to minute 6, the first of them to run after
// waking does so.
bool CleaningModeService::exitIfDue() {
    if (mainLoop_->continuousNow() < automaticExitDeadline_) return false;
    logger_.notice("Automatic safety exit triggered after " + std::to_string(automaticExitAfterMinutes_) +
                   " minutes");
    endByItself();
    return true;
}

void CleaningModeService::scheduleHealthCheck() {
    healthTask_.cancel();
    healthTask_ = mainLoop_->every(healthCheckInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->checkHealth();
    });
}

void CleaningModeService::checkHealth() {
    if (!isActive_) {
        healthTask_.cancel();
        return;
    }
    // Comes before the health test so that an expired mode is logged as an automatic exit. The
    // mode has already ended when this returns true, and going on would end it twice.
    if (exitIfDue()) return;
    // One visible window is enough here, while show() demands one on every screen.
    if (inputBlocker_->isBlocking() && overlayController_->hasVisibleWindow()) return;
    logger_.error("Safety watchdog detected an unhealthy Cleaning/Cat Mode");
    endByItself();
}

}  // namespace velmo
