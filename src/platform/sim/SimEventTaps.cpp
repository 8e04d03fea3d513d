/*
 * Runs input events through simulated taps in stream order, from the hid location to the annotated
 * session. A tap takes part only while it is valid, enabled and has its source on the main run
 * loop, so after creating it a source must be made and added too. Events posted while a handler
 * runs wait in a queue until the outermost dispatch is over, so a post never nests one dispatch in
 * another. Invalid taps leave order_ but stay in taps_, so their ids can still be looked up.
 */
#include "platform/sim/SimEventTaps.h"

#include <algorithm>
#include <array>
#include <span>

namespace velmo::platform::sim {

namespace {

constexpr EventTapLocation kStreamOrder[] = {EventTapLocation::hid, EventTapLocation::session,
                                             EventTapLocation::annotatedSession};

}  // namespace

std::optional<EventTapRef> SimEventTaps::createTap(EventTapLocation location, EventTapPlacement placement,
                                                   EventTapOptions options, EventMask mask,
                                                   EventTapHandler* handler) {
    attempts_.push_back(location);
    if (refused_.contains(location)) return std::nullopt;
    // Taps and sources draw from one counter, so a tap id never equals a source id.
    const std::uint64_t id = next_++;
    taps_.emplace(id, Tap{location, placement, options, mask, handler, true, true, std::nullopt});
    auto& list = order_[location];
    if (placement == EventTapPlacement::headInsert)
        list.insert(list.begin(), id);
    else
        list.push_back(id);
    return EventTapRef{id};
}

std::optional<RunLoopSourceRef> SimEventTaps::createRunLoopSource(EventTapRef tap) {
    auto it = taps_.find(tap.id);
    if (refuseSources_ || it == taps_.end() || !it->second.valid) return std::nullopt;
    const RunLoopSourceRef source{next_++};
    it->second.source = source;
    sourceOwners_[source.id] = tap.id;
    return source;
}

void SimEventTaps::addSourceToMainRunLoop(RunLoopSourceRef source) {
    if (sourceOwners_.contains(source.id)) runningSources_.insert(source.id);
}

void SimEventTaps::removeSourceFromMainRunLoop(RunLoopSourceRef source) { runningSources_.erase(source.id); }

void SimEventTaps::setTapEnabled(EventTapRef tap, bool enabled) {
    auto it = taps_.find(tap.id);
    // Refusal blocks only enabling; a tap can still be turned off.
    if (it == taps_.end() || !it->second.valid || (enabled && refuseEnabling_)) return;
    it->second.enabled = enabled;
}

bool SimEventTaps::isTapEnabled(EventTapRef tap) const {
    auto it = taps_.find(tap.id);
    return it != taps_.end() && it->second.valid && it->second.enabled;
}

bool SimEventTaps::isPortValid(EventTapRef tap) const {
    auto it = taps_.find(tap.id);
    return it != taps_.end() && it->second.valid;
}

void SimEventTaps::invalidatePort(EventTapRef tap) {
    auto it = taps_.find(tap.id);
    if (it == taps_.end() || !it->second.valid) return;
    it->second.valid = false;
    it->second.enabled = false;
    // An invalid port delivers nothing more, whether or not its source is still on the run loop.
    auto& list = order_[it->second.location];
    list.erase(std::remove(list.begin(), list.end(), tap.id), list.end());
}

bool SimEventTaps::isRunning(std::uint64_t id) const {
    auto it = taps_.find(id);
    if (it == taps_.end()) return false;
    const Tap& tap = it->second;
    return tap.valid && tap.enabled && tap.source && runningSources_.contains(tap.source->id);
}

bool SimEventTaps::dispatch(EventTapLocation from, InputEvent& event) {
    ++dispatchDepth_;
    const EventMask bit = eventMaskBit(event.type);
    bool passed = true;
    for (EventTapLocation location : kStreamOrder) {
        // A post at session skips hid; this test needs the enumerators to rank in stream order.
        if (location < from) continue;
        // A handler may add or end taps; the order as it stood when the event arrived here counts.
        const auto& list = order_[location];
        std::array<std::uint64_t, 8> inlineIds{};
        std::vector<std::uint64_t> manyIds;
        std::span<const std::uint64_t> snapshot;
        // Up to 8 ids are copied to the stack, and a ninth sends the list to a vector; both are
        // copies, so changes to order_ leave the walk intact.
        if (list.size() <= inlineIds.size()) {
            std::copy(list.begin(), list.end(), inlineIds.begin());
            snapshot = std::span<const std::uint64_t>(inlineIds.data(), list.size());
        } else {
            manyIds = list;
            snapshot = manyIds;
        }
        for (std::uint64_t id : snapshot) {
            // Checked again for each tap, because an earlier handler may have disabled or ended it
            // since the copy was made.
            if (!isRunning(id) || !(taps_.at(id).mask & bit)) continue;
            EventTapHandler* handler = taps_.at(id).handler;
            // A tap without a handler lets everything through.
            if (handler && !handler->handleTapEvent(event.type, event)) {
                passed = false;
                break;
            }
        }
        if (!passed) break;
    }
    --dispatchDepth_;
    if (passed) delivered_.push_back(event);
    return passed;
}

void SimEventTaps::drainPosted() {
    // Inside a handler the depth is above 0 and the loop does not start; the outermost call then
    // takes the waiting events in the order they were posted.
    while (dispatchDepth_ == 0 && !waiting_.empty()) {
        auto [location, event] = waiting_.front();
        waiting_.pop_front();
        dispatch(location, event);
    }
}

void SimEventTaps::post(EventTapLocation location, const InputEvent& event) {
    posted_.emplace_back(location, event);
    waiting_.emplace_back(location, event);
    drainPosted();
}

std::optional<InputEvent> SimEventTaps::input(const InputEvent& event) {
    // The stream runs on a copy, which is also the result, so the caller's event stays as it was.
    InputEvent copy = event;
    const bool passed = dispatch(EventTapLocation::hid, copy);
    drainPosted();
    if (!passed) return std::nullopt;
    return copy;
}

void SimEventTaps::disableBySystem(EventTapRef tap, EventType reason, bool portDies) {
    auto it = taps_.find(tap.id);
    if (it == taps_.end() || !it->second.valid) return;
    it->second.enabled = false;
    // The port dies before the notice, so the handler already finds it invalid; the entry itself
    // stays, which keeps the iterator usable below.
    if (portDies) invalidatePort(tap);
    if (EventTapHandler* handler = it->second.handler) {
        InputEvent notice;
        notice.type = reason;
        // The raised depth makes posts from the handler wait for the drain below; its answer is
        // not used, as a notice does not travel the stream.
        ++dispatchDepth_;
        handler->handleTapEvent(reason, notice);
        --dispatchDepth_;
    }
    drainPosted();
}

void SimEventTaps::refuseTaps(EventTapLocation location, bool refused) {
    if (refused)
        refused_.insert(location);
    else
        refused_.erase(location);
}

std::vector<SimEventTaps::TapInfo> SimEventTaps::taps() const {
    std::vector<TapInfo> result;
    for (EventTapLocation location : kStreamOrder) {
        // Invalid taps have left order_ and are missing here, while disabled ones are still
        // listed.
        auto list = order_.find(location);
        if (list == order_.end()) continue;
        for (std::uint64_t id : list->second) {
            const Tap& tap = taps_.at(id);
            result.push_back({EventTapRef{id}, tap.location, tap.placement, tap.options, tap.mask,
                              tap.enabled, tap.source && runningSources_.contains(tap.source->id)});
        }
    }
    return result;
}

// The queue of waiting events is left alone, so clearing the records drops nothing still to be
// dispatched.
void SimEventTaps::clearRecords() {
    attempts_.clear();
    delivered_.clear();
    posted_.clear();
}

}  // namespace velmo::platform::sim
