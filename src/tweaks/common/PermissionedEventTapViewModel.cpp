/*
 * Takes a tweak from off, through permission requests and a confirmation, to a running service and
 * back. The state published here steers the rest: user actions and timer callbacks check its kind
 * before acting, so a late callback finds a changed state and does nothing. A missing permission
 * parks the walk until applicationDidBecomeActive starts the rechecks. Once the service is active,
 * a repeating health check and the service's emergency callback share one recovery path, which
 * ends in a failure when its delays run out.
 */
#include "tweaks/common/PermissionedEventTapViewModel.h"

#include <algorithm>
#include <exception>

namespace velmo {

using support::ScheduleStep;
using Kind = FeatureState::Kind;

namespace {

// Anything other than accessibility is named Input Monitoring, so a further permission value would
// need its own branch here.
std::string permissionName(FeaturePermission permission) {
    return permission == FeaturePermission::accessibility ? "Accessibility" : "Input Monitoring";
}

std::string staleIdentityMessage(FeaturePermission permission) {
    // Here a permission is granted by the session itself (X11), never by a list the user edits.
    return "Izin " + permissionName(permission) +
           " masih belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi X11, lalu buka "
           "ulang Velmo.";
}

}  // namespace

PermissionedEventTapViewModel::Configuration PermissionedEventTapViewModel::defaultConfiguration() {
    return {
        "Menunggu izin ",
        "Tweak berhenti karena desktop terus menolak pemantauan input. Cek izin Velmo, lalu nyalain lagi."};
}

std::shared_ptr<PermissionedEventTapViewModel> PermissionedEventTapViewModel::make(
    std::shared_ptr<PermissionManaging> permissionManager,
    std::shared_ptr<PermissionedEventTapServicing> service, std::shared_ptr<platform::MainLoop> mainLoop) {
    // The emergency callback needs weak_from_this, which works only once a shared_ptr owns the
    // object, so connected runs after construction and not inside the constructor.
    return connected(new PermissionedEventTapViewModel(std::move(permissionManager), std::move(service),
                                                       std::move(mainLoop), defaultConfiguration()));
}

// The two runners take the member mainLoop_, not the parameter, which has been moved from by then.
// This relies on mainLoop_ being declared before them, as members are initialised in declaration
// order.
PermissionedEventTapViewModel::PermissionedEventTapViewModel(
    std::shared_ptr<PermissionManaging> permissionManager,
    std::shared_ptr<PermissionedEventTapServicing> service, std::shared_ptr<platform::MainLoop> mainLoop,
    Configuration configuration)
    : permissionManager_(std::move(permissionManager)),
      service_(std::move(service)),
      mainLoop_(std::move(mainLoop)),
      configuration_(std::move(configuration)),
      recheckTask_(mainLoop_),
      recoveryTask_(mainLoop_) {}

PermissionedEventTapViewModel::~PermissionedEventTapViewModel() { healthCheckTask_.cancel(); }

void PermissionedEventTapViewModel::connectService() {
    // The view model owns the service, so a strong capture here would keep both alive in a cycle.
    service_->setOnEmergencyDeactivation([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->recoverActiveService();
    });
}

bool PermissionedEventTapViewModel::isOn() const { return isState(Kind::active); }

bool PermissionedEventTapViewModel::isBusy() const {
    return isState(Kind::requestingPermission) || isState(Kind::activating) || isState(Kind::deactivating);
}

bool PermissionedEventTapViewModel::shouldShowConfirmation() const {
    return isState(Kind::awaitingConfirmation);
}

bool PermissionedEventTapViewModel::shouldShowFailure() const { return failureMessage.get().has_value(); }

std::optional<std::string> PermissionedEventTapViewModel::statusText() const {
    switch (state.get().kind()) {
        case Kind::requestingPermission:
            // With the default head and Accessibility pending this gives "Menunggu izin
            // Accessibility…"; with nothing pending it gives "Menunggu izin desktop…".
            return configuration_.waitingTextHead +
                   (pendingPermission_ ? permissionName(*pendingPermission_) + "…" : std::string("desktop…"));
        case Kind::activating:
            return "Lagi dinyalain…";
        case Kind::deactivating:
            return "Lagi dimatiin…";
        case Kind::failed:
            return "Belum berhasil. Klik switch buat coba lagi.";
        case Kind::inactive:
        case Kind::awaitingConfirmation:
        case Kind::active:
            break;
    }
    return std::nullopt;
}

std::string PermissionedEventTapViewModel::sessionUnavailableText() const {
    return "Nggak bisa jalan di sesi desktop ini: sistemnya nggak ngizinin aplikasi ngubah input.";
}

std::optional<std::string> PermissionedEventTapViewModel::unavailableText() const {
    if (!isUnavailableInSession()) return std::nullopt;
    return sessionUnavailableText();
}

bool PermissionedEventTapViewModel::hasHealthCheckTask() const {
    return !healthCheckTask_.isCancelled();  // an empty handle counts as cancelled
}

// Ignored while a request, confirmation or activation is under way or the tweak is active, so a
// repeated click cannot restart the walk.
void PermissionedEventTapViewModel::requestEnable() {
    if (!isState(Kind::inactive) && !isState(Kind::failed)) return;
    // No confirmation that could only end in a failure.
    if (isUnavailableInSession()) return;
    recheckTask_.cancel();
    failureMessage = std::nullopt;
    requestNextMissingPermissionOrConfirm();
}

void PermissionedEventTapViewModel::requestNextMissingPermissionOrConfirm() {
    // Each permission is asked for at most once per walk: a request that reports a grant which the
    // check does not see yet leaves the permission awaited instead of asking again and again.
    std::vector<FeaturePermission> asked;
    for (;;) {
        // The search starts from the front in each round, so a permission that was lost meanwhile
        // is found again. Example: Accessibility is missing, its request returns true and the next
        // check sees the grant; Input Monitoring is then requested, returns false, and the walk
        // stops with it pending.
        const auto missing =
            std::find_if(permissionOrder_.begin(), permissionOrder_.end(),
                         [&](FeaturePermission p) { return !permissionManager_->isGranted(p); });
        if (missing == permissionOrder_.end()) {
            pendingPermission_.reset();
            isWaitingForPermission_ = false;
            state = FeatureState::awaitingConfirmation;
            return;
        }
        pendingPermission_ = *missing;
        state = FeatureState::requestingPermission;
        isWaitingForPermission_ = true;
        // Comes after the three assignments above, so that returning here leaves the permission
        // recorded as awaited for the later rechecks.
        if (std::find(asked.begin(), asked.end(), *missing) != asked.end()) return;
        asked.push_back(*missing);
        if (!permissionManager_->request(*missing)) return;
        pendingPermission_.reset();
        isWaitingForPermission_ = false;
    }
}

// True means that the awaited permission was granted, not that the walk is finished: it may
// already be waiting for the next one.
bool PermissionedEventTapViewModel::recheckPendingPermission() {
    if (!pendingPermission_ || !permissionManager_->isGranted(*pendingPermission_)) return false;
    isWaitingForPermission_ = false;
    pendingPermission_.reset();
    requestNextMissingPermissionOrConfirm();
    return true;
}

void PermissionedEventTapViewModel::applicationDidBecomeActive() {
    if (!isWaitingForPermission_) return;
    // The delays are 700 ms and then nine times 1000 ms, which puts the last check about 9.7 s
    // after the application became active.
    std::vector<support::Milliseconds> delays(recheckCount, recheckInterval);
    delays.front() = firstRecheckDelay;
    recheckTask_.start<PermissionedEventTapViewModel>(
        std::move(delays), weak_from_this(), [](PermissionedEventTapViewModel& self, std::size_t index) {
            if (!self.isWaitingForPermission_) return ScheduleStep::stop;
            if (self.recheckPendingPermission()) return ScheduleStep::stop;
            // The index counts from zero, so the tenth check has index 9 and is the one that gives
            // up.
            if (index + 1 == recheckCount) {
                self.failPendingPermissionCheck();
                return ScheduleStep::stop;
            }
            return ScheduleStep::next;
        });
}

void PermissionedEventTapViewModel::failPendingPermissionCheck() {
    if (!isWaitingForPermission_ || !pendingPermission_) return;
    isWaitingForPermission_ = false;
    // Must be built before the reset below, because it reads the pending permission.
    failureMessage = staleIdentityMessage(*pendingPermission_);
    pendingPermission_.reset();
    // Not failed: the alert comes from the message, and the switch is simply off.
    state = FeatureState::inactive;
}

// Shared by the confirmed start and the silent one at launch. A std::exception from activate leads
// to cleanup and the stop hook in both cases; reportsFailure decides whether the user gets a
// message and the failed state or just sees the switch off.
void PermissionedEventTapViewModel::activateService(bool reportsFailure) {
    state = FeatureState::activating;
    try {
        service_->activate();
    } catch (const std::exception& error) {
        service_->cleanup();
        serviceDidStop();
        if (reportsFailure) {
            const std::string message = error.what();
            failureMessage = message;
            state = FeatureState::failed(message);
        } else {
            state = FeatureState::inactive;
        }
        return;
    }
    // Active has to be published before monitoring starts, since a health tick that finds any
    // other state cancels its own timer.
    state = FeatureState::active;
    serviceDidActivate();
    startHealthMonitoring();
}

void PermissionedEventTapViewModel::confirmActivation() {
    if (!isState(Kind::awaitingConfirmation)) return;
    activateService(true);
}

// Only checks the permissions and never requests them, so a launch brings up no prompt. One
// missing grant leaves the tweak inactive.
bool PermissionedEventTapViewModel::restoreAtLaunch() {
    if (!isState(Kind::inactive) || isUnavailableInSession()) return false;
    for (const auto permission : permissionOrder_)
        if (!permissionManager_->isGranted(permission)) return false;
    activateService(false);
    return isState(Kind::active);
}

void PermissionedEventTapViewModel::cancelConfirmation() {
    if (isState(Kind::awaitingConfirmation)) state = FeatureState::inactive;
}

// After a permission wait that ran out the state is already inactive, so only the message is
// cleared; after a failed activation or recovery the state goes back to inactive too.
void PermissionedEventTapViewModel::dismissFailure() {
    failureMessage = std::nullopt;
    if (isState(Kind::failed)) state = FeatureState::inactive;
}

void PermissionedEventTapViewModel::deactivate() {
    // A service that is still running is stopped even when the state does not say active.
    if (!isState(Kind::active) && !service_->isActive()) return;
    // Monitoring stops first, so that no recovery attempt can revive the service while it is being
    // shut down.
    stopHealthMonitoring();
    state = FeatureState::deactivating;
    service_->deactivate();
    state = FeatureState::inactive;
    serviceDidStop();
}

void PermissionedEventTapViewModel::cleanup() {
    stopHealthMonitoring();
    // Without this a scheduled recheck could find the grant later and bring up a confirmation
    // after the stop.
    recheckTask_.cancel();
    isWaitingForPermission_ = false;
    pendingPermission_.reset();
    service_->cleanup();
    state = FeatureState::inactive;
    serviceDidStop();
}

void PermissionedEventTapViewModel::startHealthMonitoring() {
    healthCheckTask_.cancel();
    // The task ends itself once the tweak is no longer active; it needs its own handle for that.
    auto own = std::make_shared<platform::Cancellable>();
    *own = mainLoop_->every(healthCheckInterval, [weak = weak_from_this(), own] {
        if (own->isCancelled()) return;
        const auto self = weak.lock();
        if (!self || !self->isState(Kind::active)) {
            own->cancel();
            return;
        }
        self->recoverActiveService();
    });
    healthCheckTask_ = *own;
}

void PermissionedEventTapViewModel::stopHealthMonitoring() {
    healthCheckTask_.cancel();
    healthCheckTask_ = {};
    recoveryTask_.cancel();
}

// Reached from the health tick and from the emergency callback. One attempt is made at once; if it
// fails, up to five more follow after 250, 500, 1000, 2000 and 3000 ms, 6.75 s of delays in total.
void PermissionedEventTapViewModel::recoverActiveService() {
    if (!isState(Kind::active)) return;
    // Health ticks come every 2 s and so arrive during a long recovery; they leave the running
    // schedule to finish.
    if (recoveryTask_.isRunning()) return;
    if (service_->recoverIfNeeded()) return;
    recoveryTask_.start<PermissionedEventTapViewModel>(
        {recoveryDelays.begin(), recoveryDelays.end()}, weak_from_this(),
        [](PermissionedEventTapViewModel& self, std::size_t) {
            if (!self.isState(Kind::active)) return ScheduleStep::stop;
            return self.service_->recoverIfNeeded() ? ScheduleStep::stop : ScheduleStep::next;
        },
        [](PermissionedEventTapViewModel& self) {
            // Runs once the last delay has passed without a recovery. The tweak may have been
            // switched off by then, and that must not turn into a failure.
            if (!self.isState(Kind::active)) return;
            self.service_->cleanup();
            self.serviceDidStop();
            const std::string message = self.configuration_.recoveryExhaustedMessage;
            self.failureMessage = message;
            self.state = FeatureState::failed(message);
            // Drops just the health timer. The recovery schedule is what is running this callback,
            // so stopHealthMonitoring, which cancels it as well, is not used.
            self.healthCheckTask_.cancel();
            self.healthCheckTask_ = {};
        });
}

}  // namespace velmo
