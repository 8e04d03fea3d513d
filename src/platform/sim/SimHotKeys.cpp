/*
 * Grants or refuses hot keys and delivers presses of the granted ones. A registration is answered
 * at once or, while answers are held, waits in a queue for answerHeld(). A press posts a task that
 * looks its handler up again, so removing the handler also silences presses already queued.
 */
#include "platform/sim/SimHotKeys.h"

namespace velmo::platform::sim {

std::optional<HotKeys::HandlerRef> SimHotKeys::installHandler(PressHandler handler) {
    if (!available_) return std::nullopt;
    // Handlers and hot keys draw from one counter, so a ref of one kind never equals a ref of the
    // other.
    const HandlerRef ref = next_++;
    (*handlers_)[ref] = std::move(handler);
    return ref;
}

void SimHotKeys::removeHandler(HandlerRef handler) { handlers_->erase(handler); }

void SimHotKeys::registerHotKey(HandlerRef handler, HotKeyCombination combination, std::uint32_t identifier,
                                const std::string& description, RegistrationCompletion completion) {
    ++attempts_;
    Registration registration{handler, combination, identifier, description};
    if (holding_) {
        held_.push_back({std::move(registration), std::move(completion)});
        return;
    }
    const auto ref = grant(registration);
    if (completion) completion(ref);
}

std::optional<HotKeys::HotKeyRef> SimHotKeys::grant(const Registration& registration) {
    // A session that has not answered yet does not refuse, since an empty optional is not equal to
    // false. Held registrations are checked here only when answered, so one fails if its handler
    // was removed meanwhile.
    if (!available_ || sessionAnswer_ == false || !handlers_->count(registration.handler) ||
        taken_.count(key(registration.combination)))
        return std::nullopt;
    // One registration per combination, whichever handler asks; press() can therefore stop at its
    // first match.
    for (const auto& [ref, r] : registrations_)
        if (r.combination == registration.combination) return std::nullopt;
    const HotKeyRef ref = next_++;
    registrations_[ref] = registration;
    return ref;
}

void SimHotKeys::answerHeld(bool grantIt) {
    if (held_.empty()) return;
    // Taken off the queue before the completion runs, so a completion may register again or answer
    // the next one.
    Held held = std::move(held_.front());
    held_.erase(held_.begin());
    const auto ref = grantIt ? grant(held.registration) : std::nullopt;
    if (held.completion) held.completion(ref);
}

void SimHotKeys::unregisterHotKey(HotKeyRef hotKey) { registrations_.erase(hotKey); }

bool SimHotKeys::press(HotKeyCombination combination) {
    for (const auto& [ref, r] : registrations_) {
        if (!(r.combination == combination)) continue;
        mainLoop_->post([weak = std::weak_ptr(handlers_), handler = r.handler, identifier = r.identifier] {
            auto handlers = weak.lock();
            if (!handlers) return;
            const auto it = handlers->find(handler);
            if (it == handlers->end()) return;
            auto call = it->second;  // the handler may remove itself
            call(identifier);
        });
        return true;
    }
    return false;
}

std::vector<SimHotKeys::Registration> SimHotKeys::registrations() const {
    std::vector<Registration> result;
    for (const auto& [ref, r] : registrations_) result.push_back(r);
    return result;
}

}  // namespace velmo::platform::sim
