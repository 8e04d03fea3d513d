/*
 * Runs one event tap for two scroll tweaks, reversed direction and smooth glides. enable and
 * disable keep the set of kinds that are on; the first brings the tap up and the last takes it
 * down. A wheel event is turned into a ScrollWheelInput, the policy decides, and the event passes,
 * is reversed in place, or is dropped with its pixels queued. A display link then drives
 * emitSmoothStep, which posts the queued pixels as marked events until both axes settle. Both
 * kinds share this glide state, and stopAnimation clears it.
 */
#include "tweaks/scroll_enhancements/ScrollEnhancementCoordinator.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace velmo {

using platform::EventType;
using platform::InputEvent;

const EventTapServiceError::Messages ScrollEnhancementCoordinator::errorMessages{
    "Desktop menolak pengaturan roda mouse. Tutup semua instance Velmo, buka satu aplikasi saja, lalu coba "
    "lagi.",
    "Velmo belum bisa mengatur roda mouse."};

std::shared_ptr<ScrollEnhancementCoordinator> ScrollEnhancementCoordinator::make(const platform::Host& host) {
    auto coordinator = std::shared_ptr<ScrollEnhancementCoordinator>(new ScrollEnhancementCoordinator(host));
    // Needs an owning shared_ptr, as the observer captures weak_from_this.
    coordinator->startObservingScreens();
    return coordinator;
}

ScrollEnhancementCoordinator::ScrollEnhancementCoordinator(const platform::Host& host)
    : taps_(host.eventTaps),
      permissions_(host.permissions),
      mainLoop_(host.mainLoop),
      notifications_(host.notifications),
      screens_(host.screens),
      applications_(host.runningApplicationLookup),
      logger_(host.log, "ScrollEnhancements") {}

ScrollEnhancementCoordinator::~ScrollEnhancementCoordinator() {
    if (screenObserver_) notifications_->removeObserver(screenObserver_);
    // Every path that ends both tweaks removes the tap first; this only guards the handler's lifetime.
    if (tap_) tap_->remove();
    if (displayLink_) displayLink_->invalidate();
}

void ScrollEnhancementCoordinator::startObservingScreens() {
    // A glide belongs to the screen it started on.
    screenObserver_ =
        notifications_->addObserver(std::string(platform::kScreenParametersDidChangeNotification),
                                    [weak = weak_from_this()](const platform::Notification&) {
                                        if (const auto self = weak.lock()) self->stopAnimation();
                                    });
}

void ScrollEnhancementCoordinator::enable(ScrollEnhancementKind kind) {
    if (const auto missing = EventTapServiceError::missingPermission(*permissions_))
        throw EventTapServiceError(*missing, errorMessages);

    // Remembers whether this call added the kind, so that a failure undoes only its own change.
    const bool isNew = enabledKinds_.insert(kind).second;
    if (!isTapWorking()) {
        tearDown();
        try {
            createTap();
        } catch (const EventTapServiceError&) {
            // A kind that was on before stays on, so recoverIfNeeded can still try for it.
            if (isNew) enabledKinds_.erase(kind);
            if (enabledKinds_.empty()) tearDown();
            throw;
        }
    }
    // A glide begun under the old mix of tweaks must not run on under the new one, for instance in
    // the direction from before reversing was switched on.
    if (isNew) stopAnimation();
    logger_.info("Scroll enhancement enabled");
}

void ScrollEnhancementCoordinator::disable(ScrollEnhancementKind kind) {
    if (enabledKinds_.erase(kind) > 0) stopAnimation();
    if (enabledKinds_.empty()) tearDown();
    logger_.info("Scroll enhancement disabled");
}

bool ScrollEnhancementCoordinator::recoverIfNeeded(ScrollEnhancementKind kind) {
    if (!enabledKinds_.contains(kind)) return false;
    // Reviving the present tap is tried first; only when that fails is it taken down and built
    // anew.
    if (tap_ && tap_->reenable()) return true;
    tearDown();
    try {
        createTap();
    } catch (const EventTapServiceError&) {
        return false;  // the kind stays on; the view model's recovery tries again
    }
    return enabledKinds_.contains(kind) && isTapWorking();
}

bool ScrollEnhancementCoordinator::isActive(ScrollEnhancementKind kind) const {
    return enabledKinds_.contains(kind) && isTapWorking();
}

void ScrollEnhancementCoordinator::setEmergencyHandler(ScrollEnhancementKind kind,
                                                       std::function<void()> handler) {
    emergencyHandlers_[kind] = std::move(handler);
}

void ScrollEnhancementCoordinator::createTap() {
    // At the end of the annotated session, where the target window is known, else of the session.
    const InstalledEventTap::Request request{
        eventMask,
        {platform::EventTapLocation::annotatedSession, platform::EventTapLocation::session},
        platform::EventTapPlacement::tailAppend,
        platform::EventTapOptions::defaultTap};
    auto created = InstalledEventTap::create(taps_, request, this);
    if (const auto* failure = std::get_if<InstalledEventTap::Failure>(&created))
        throw EventTapServiceError(EventTapServiceError::caseFor(*failure), errorMessages);
    tap_.emplace(std::get<InstalledEventTap>(std::move(created)));
    // The glide's steps enter the stream where the wheel events were seen.
    postingLocation_ = tap_->location();
    tap_->run();
}

// Leaves enabledKinds_ and the emergency handlers alone, which lets enable and recoverIfNeeded use
// it as the first half of a rebuild.
void ScrollEnhancementCoordinator::tearDown() {
    if (tap_) tap_->remove();
    tap_.reset();
    stopAnimation();
}

// Drops the pixels still queued, so the scroll ends where it is. Clearing lastFrameTime_ matters
// for the next glide: its first frame would otherwise count the whole pause as elapsed time.
// Calling it without a glide does no harm.
void ScrollEnhancementCoordinator::stopAnimation() {
    if (displayLink_) {
        displayLink_->invalidate();
        displayLink_.reset();
    }
    lastFrameTime_.reset();
    scrollTemplate_.reset();
    verticalScroll_ = {};
    horizontalScroll_ = {};
}

// Returning true lets the event go on, false drops it.
bool ScrollEnhancementCoordinator::handleTapEvent(EventType type, InputEvent& event) {
    if (platform::isTapDisabledEvent(type)) {
        stopAnimation();
        if (tap_ && tap_->reenable()) return true;
        // Told on the main loop so that no view model is entered from inside the tap.
        std::vector<std::function<void()>> handlers;
        for (const auto kind : enabledKinds_) {
            const auto handler = emergencyHandlers_.find(kind);
            if (handler != emergencyHandlers_.end() && handler->second) handlers.push_back(handler->second);
        }
        // The handlers were copied out beforehand, so the posted block needs neither this object
        // nor its map, which may have changed by the time it runs.
        mainLoop_->post([handlers = std::move(handlers)] {
            for (const auto& handler : handlers) handler();
        });
        return true;
    }
    // A click or a modifier change ends the glide; the event itself goes on.
    if (type != EventType::scrollWheel) {
        stopAnimation();
        return true;
    }
    // Our own steps can come back through this tap. Without this exit they would be queued or
    // reversed a second time.
    if (event.sourceUserData == syntheticEventMarker) return true;

    const ScrollWheelInput input = wheelInput(event);
    const bool reverseEnabled = enabledKinds_.contains(ScrollEnhancementKind::reverseScroll);
    const bool smoothEnabled = enabledKinds_.contains(ScrollEnhancementKind::smoothScrolling);
    // The policy is told about both switches, so the pixels of a smooth decision are queued as
    // they stand. reverse is applied here only to an event that itself goes on.
    const ScrollWheelDecision decision =
        ScrollEnhancementPolicy::decision(input, reverseEnabled, smoothEnabled);
    switch (decision.kind) {
        case ScrollWheelDecision::Kind::smooth:
            // The notch is dropped because the glide delivers its distance; letting it through as
            // well would scroll twice.
            if (queueSmoothScroll(decision.verticalPixels, decision.horizontalPixels, event)) return false;
            // Without a glide the notch is delivered as it came, turned round when asked to.
            if (reverseEnabled) reverse(event);
            return true;
        case ScrollWheelDecision::Kind::reverse:
            reverse(event);
            return true;
        case ScrollWheelDecision::Kind::passThrough:
            // Genuine trackpad scrolling takes over from a glide.
            if (input.isTrackpadLike && !input.isFromWheelDriver) stopAnimation();
            return true;
    }
    return true;
}

ScrollWheelInput ScrollEnhancementCoordinator::wheelInput(const InputEvent& event) const {
    ScrollWheelInput input;
    input.verticalLine = event.lineDeltaAxis1;
    input.horizontalLine = event.lineDeltaAxis2;
    input.isTrackpadLike = ScrollEnhancementPolicy::isTrackpadLike(event);
    if (input.isTrackpadLike) {
        // Clamped before narrowing, so that an oversized identifier cannot wrap round to another
        // process: 5000000000 becomes 2147483647 and not 705032704.
        const auto processIdentifier = static_cast<int>(
            std::clamp<std::int64_t>(event.sourceUnixProcessID, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
        // Below 1 there is no single process to look up, and isFromWheelDriver keeps its default.
        // The lookup is also spared for plain wheel events, as it sits inside the trackpad-like
        // branch.
        if (processIdentifier >= 1) {
            const auto application = applications_->runningApplication(processIdentifier);
            input.isFromWheelDriver = application && application->bundleIdentifier &&
                                      ScrollEnhancementPolicy::isWheelDriver(*application->bundleIdentifier);
        }
    }
    input.isSynthetic = event.sourceUserData == syntheticEventMarker;
    input.verticalPoint = event.pointDeltaAxis1;
    input.horizontalPoint = event.pointDeltaAxis2;
    input.verticalFixed = event.fixedPtDeltaAxis1;
    input.horizontalFixed = event.fixedPtDeltaAxis2;
    return input;
}

bool ScrollEnhancementCoordinator::queueSmoothScroll(double verticalPixels, double horizontalPixels,
                                                     const InputEvent& event) {
    // Steps meant for another window, or with other modifiers, must not continue the old glide.
    if (scrollTemplate_ && (scrollTemplate_->flags != event.flags ||
                            scrollTemplate_->windowUnderMousePointerThatCanHandleThisEvent !=
                                event.windowUnderMousePointerThatCanHandleThisEvent))
        stopAnimation();

    // One link serves the whole glide, and later notches feed the one already running. It is made
    // for the screen under the pointer, or the main screen when the pointer lies in no frame. Both
    // failures return before this notch is queued, so the caller can deliver the event itself
    // without doubling it.
    if (!displayLink_) {
        const platform::Point pointer = screens_->pointerLocation();
        std::optional<platform::Screen> screen;
        for (const auto& candidate : screens_->screens()) {
            if (candidate.frame.containsPointer(pointer)) {
                screen = candidate;
                break;
            }
        }
        if (!screen) screen = screens_->mainScreen();
        if (!screen) return false;
        // Captured weakly: the coordinator owns the link, and a strong pointer in its callback
        // would keep both alive.
        displayLink_ = screens_->makeDisplayLink(
            screen->display, [weak = weak_from_this()](const platform::DisplayLinkFrame& frame) {
                if (const auto self = weak.lock()) self->emitSmoothStep(frame);
            });
        if (!displayLink_) return false;
    }
    // The newest notch becomes the model for the steps, which take over its flags and target
    // window.
    scrollTemplate_ = event;
    verticalScroll_.enqueue(verticalPixels);
    horizontalScroll_.enqueue(horizontalPixels);
    return true;
}

void ScrollEnhancementCoordinator::emitSmoothStep(const platform::DisplayLinkFrame& frame) {
    // Normally the time since the last frame, so a late frame catches up: timestamps 10.00 and
    // 10.05 give 0.05 seconds. The first frame has no predecessor and uses its own planned length,
    // about 0.0167 seconds at 60 Hz.
    const double seconds =
        lastFrameTime_ ? frame.timestamp - *lastFrameTime_ : frame.targetTimestamp - frame.timestamp;
    lastFrameTime_ = frame.timestamp;
    const auto vertical = verticalScroll_.advance(seconds);
    const auto horizontal = horizontalScroll_.advance(seconds);

    // A frame that moves neither axis posts nothing, but the glide goes on until both have
    // settled.
    if (vertical.pixels != 0 || horizontal.pixels != 0) {
        if (!scrollTemplate_) {
            stopAnimation();
            return;
        }
        InputEvent step = *scrollTemplate_;
        // The copied notch still carries its own deltas. They are cleared so that the distance is
        // told once, in the point deltas, and the step is marked continuous with no gesture or
        // momentum phase.
        step.lineDeltaAxis1 = 0;
        step.lineDeltaAxis2 = 0;
        step.pointDeltaAxis1 = vertical.pixels;
        step.pointDeltaAxis2 = horizontal.pixels;
        step.fixedPtDeltaAxis1 = 0.0;
        step.fixedPtDeltaAxis2 = 0.0;
        step.scrollPhase = 0;
        step.momentumPhase = 0;
        step.scrollCount = 0;
        step.isContinuous = 1;
        // The mark by which handleTapEvent knows the step and lets it pass untouched.
        step.sourceUserData = syntheticEventMarker;
        // The copy has the time of the wheel notch; each step needs the time at which it is
        // posted.
        step.timestamp = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                        mainLoop_->continuousNow().time_since_epoch())
                                                        .count());
        taps_->post(postingLocation_, step);
    }
    // Checked after posting, so the last pixels still go out. One settled axis is not enough, as
    // the other may have distance left.
    if (vertical.settled && horizontal.settled) stopAnimation();
}

// An event states the same movement in three units, and receivers may read any of them, so the
// signs must change together: 3 lines and 30 points become -3 and -30. An axis at zero stays
// still.
void ScrollEnhancementCoordinator::reverse(InputEvent& event) {
    event.lineDeltaAxis1 = -event.lineDeltaAxis1;
    event.fixedPtDeltaAxis1 = -event.fixedPtDeltaAxis1;
    event.pointDeltaAxis1 = -event.pointDeltaAxis1;
    event.lineDeltaAxis2 = -event.lineDeltaAxis2;
    event.fixedPtDeltaAxis2 = -event.fixedPtDeltaAxis2;
    event.pointDeltaAxis2 = -event.pointDeltaAxis2;
}

}  // namespace velmo
