/*
 * Installs a tap whose handler answers false for nearly everything, which drops the event, and
 * true for what may pass. start checks permissions, creates the tap, stores it and only then runs
 * it; stop undoes this and can be followed by another start. Events reach handleTapEvent, which
 * feeds modifier changes to the Command detector and hands its findings to the owner through
 * notify, later on the main loop.
 */
#include "tweaks/cleaning_mode/InputBlocker.h"

namespace velmo {

using platform::EventTapLocation;

namespace {

std::string locationName(EventTapLocation location) {
    return location == EventTapLocation::session ? "session" : "annotated session";
}

}  // namespace

platform::EventMask InputBlocker::blockedEventMask() {
    platform::EventMask mask = 0;
    for (const auto type : blockedEventTypes) mask |= platform::eventMaskBit(type);
    return mask;
}

std::shared_ptr<InputBlocker> InputBlocker::make(const platform::Host& host) {
    return std::shared_ptr<InputBlocker>(new InputBlocker(host));
}

InputBlocker::InputBlocker(const platform::Host& host)
    : taps_(host.eventTaps),
      permissions_(host.permissions),
      mainLoop_(host.mainLoop),
      logger_(host.log, "InputBlocker") {}

InputBlocker::~InputBlocker() {
    // The service stops the blocker before it goes; this only guards the handler's lifetime.
    if (tap_) tap_->remove();
}

void InputBlocker::start() {
    if (tap_) return;
    if (const auto missing = InputBlockerError::missingPermission(*permissions_)) {
        logger_.error(*missing == InputBlockerError::Case::accessibilityUnavailable
                          ? "Activation stopped: Accessibility is unavailable"
                          : "Activation stopped: Input Monitoring is unavailable");
        // Both throws in start leave tap_ empty, so a later start tries again from the beginning.
        throw InputBlockerError(*missing);
    }
    commandDetector_.reset();

    const InstalledEventTap::Request request{blockedEventMask(),
                                             {EventTapLocation::session, EventTapLocation::annotatedSession}};
    auto created =
        InstalledEventTap::create(taps_, request, this, [this](EventTapLocation location, bool made) {
            if (made)
                logger_.info("Created " + locationName(location) + " event tap");
            else
                logger_.error("Failed to create " + locationName(location) + " event tap");
        });
    if (const auto* failure = std::get_if<InstalledEventTap::Failure>(&created))
        throw InputBlockerError(InputBlockerError::caseFor(*failure));
    // Stored before it runs, so that stop, which the handler itself may call, finds the tap to
    // remove.
    tap_.emplace(std::get<InstalledEventTap>(std::move(created)));
    tap_->run();
    logger_.info("Input blocker started");
}

void InputBlocker::stop() {
    if (tap_) tap_->remove();
    tap_.reset();
    commandDetector_.reset();
    logger_.info("Input blocker stopped");
}

// The member pointer is read when the posted work runs, not when it is posted: a callback cleared
// in between is not called, and a blocker destroyed in between drops the notice.
void InputBlocker::notify(std::function<void()> InputBlocker::*callback) {
    // On the main loop, so that the service is never entered from inside the tap.
    mainLoop_->post([weak = weak_from_this(), callback] {
        const auto self = weak.lock();
        if (!self || !(self.get()->*callback)) return;
        const auto call = self.get()->*callback;  // the callback may replace itself
        call();
    });
}

bool InputBlocker::handleTapEvent(EventType type, platform::InputEvent& event) {
    if (platform::isTapDisabledEvent(type)) {
        logger_.error("Event tap was disabled by macOS; exiting Cleaning Mode");
        // Stopping comes before the notice, so isBlocking is already false when onTapFailure runs.
        stop();
        notify(&InputBlocker::onTapFailure);
        return true;
    }
    // Subtype 1 passes; a system-defined event of any other subtype, 8 for instance, is dropped.
    if (type == systemDefinedEventType) return event.subtype == powerKeySubtype;
    if (type == EventType::flagsChanged) {
        const bool commandIsDown = (event.flags & platform::EventFlag::command) != 0;
        // The detector needs every change, releases included, to tell a new press from a held key.
        // Even the sixth press is dropped below.
        if (commandDetector_.consume(event.keyCode, commandIsDown,
                                     CommandPressDetector::Timestamp(event.timestamp)))
            notify(&InputBlocker::onExitGesture);
    }
    return false;
}

}  // namespace velmo
