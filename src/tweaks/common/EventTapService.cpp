/*
 * Runs one tap on behalf of a client: activate installs it, handleTapEvent passes ordinary events
 * to the client, and stop removes it. A disabled tap is first enabled again in place; if that
 * fails, the emergency callback is posted and recoverIfNeeded can rebuild the tap. The client's
 * rewrite state is reset at each of these breaks.
 */
#include "tweaks/common/EventTapService.h"

namespace velmo {

EventTapFrame::EventTapFrame(const platform::Host& host, EventTapServiceConfiguration configuration,
                             EventTapClient& client)
    : taps_(host.eventTaps),
      permissions_(host.permissions),
      mainLoop_(host.mainLoop),
      configuration_(std::move(configuration)),
      client_(client),
      logger_(host.log, configuration_.logCategory) {}

EventTapFrame::~EventTapFrame() {
    // Every path that ends a tweak removes its tap first; this only guards the handler's lifetime.
    if (tap_) tap_->remove();
}

bool EventTapFrame::isActive() const { return tap_ && tap_->isWorking(); }

void EventTapFrame::activate() {
    if (tap_) return;
    const auto& messages = configuration_.errorMessages;
    if (const auto missing = EventTapServiceError::missingPermission(*permissions_))
        throw EventTapServiceError(*missing, messages);

    const InstalledEventTap::Request request{configuration_.mask, configuration_.locations,
                                             configuration_.placement};
    auto created = InstalledEventTap::create(taps_, request, this);
    if (const auto* failure = std::get_if<InstalledEventTap::Failure>(&created))
        throw EventTapServiceError(EventTapServiceError::caseFor(*failure), messages);
    tap_.emplace(std::get<InstalledEventTap>(std::move(created)));
    // A missing permission or a failed creation throws before this point, so the client sees no
    // activation reset then.
    client_.resetRewriteState(EventTapClient::Reset::activation);
    tap_->run();
    logger_.info(configuration_.startedMessage);
}

void EventTapFrame::stop() {
    if (tap_) tap_->remove();
    tap_.reset();
    client_.resetRewriteState(EventTapClient::Reset::stop);
    logger_.info(configuration_.stoppedMessage);
}

bool EventTapFrame::recoverIfNeeded() {
    if (tap_ && tap_->reenable()) return true;
    // Needed before activate, which returns at once while tap_ is set, even if that tap is dead.
    stop();
    try {
        activate();
    } catch (const EventTapServiceError&) {
        // The tap is already gone here; this repeats the client's reset and the stopped message.
        stop();
        return false;
    }
    // Asks the tap itself, since activate returning without an exception does not prove that the
    // system enabled it.
    return isActive();
}

bool EventTapFrame::handleTapEvent(platform::EventType type, platform::InputEvent& event) {
    if (!platform::isTapDisabledEvent(type)) return client_.handle(type, event);

    logger_.notice(disabledTapMessage);
    client_.resetRewriteState(EventTapClient::Reset::tapDisabled);
    // On failure tap_ stays set but isActive reports false, until stop or recoverIfNeeded clears
    // it.
    if (tap_ && tap_->reenable()) return true;
    // Told on the main loop so that the view model is never entered from inside the tap.
    mainLoop_->post([weak = std::weak_ptr<std::function<void()>>(emergency_)] {
        const auto emergency = weak.lock();
        if (!emergency || !*emergency) return;
        const auto callback = *emergency;  // the callback may replace itself
        callback();
    });
    return true;
}

}  // namespace velmo
