#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/EventTaps.h"

namespace velmo::platform::sim {

// Event taps in memory. Taps sit in order at their location (a head tap before the taps already there,
// a tail tap after them); an event passes the locations in stream order and, at each, the taps whose
// port is valid, that are enabled, whose source is on the main run loop and whose mask holds the
// event's type. What leaves the last tap is recorded in delivered(). The test feeds hardware input,
// lets the system disable a tap or invalidate its port, and refuses taps or run-loop sources.
class SimEventTaps : public EventTaps {
public:
    std::optional<EventTapRef> createTap(EventTapLocation location, EventTapPlacement placement,
                                         EventTapOptions options, EventMask mask,
                                         EventTapHandler* handler) override;
    std::optional<RunLoopSourceRef> createRunLoopSource(EventTapRef tap) override;
    void addSourceToMainRunLoop(RunLoopSourceRef source) override;
    void removeSourceFromMainRunLoop(RunLoopSourceRef source) override;
    void setTapEnabled(EventTapRef tap, bool enabled) override;
    bool isTapEnabled(EventTapRef tap) const override;
    bool isPortValid(EventTapRef tap) const override;
    void invalidatePort(EventTapRef tap) override;
    // An event posted while the taps handle another one waits until that one is through.
    void post(EventTapLocation location, const InputEvent& event) override;
    bool isAvailableInSession(EventTapUse use) const override { return !unavailableUses_.contains(use); }
    bool canPostEvents() const override { return canPostEvents_; }
    bool postKeyToProcess(int processIdentifier, std::uint16_t keyCode, EventFlags flags) override {
        if (refuseKeyEvents_) return false;
        postedKeys_.push_back({processIdentifier, keyCode, flags, true});
        postedKeys_.push_back({processIdentifier, keyCode, flags, false});
        return true;
    }

    // Test side.
    struct TapInfo {
        EventTapRef ref;
        EventTapLocation location;
        EventTapPlacement placement;
        EventTapOptions options;
        EventMask mask;
        bool enabled;
        bool sourceOnMainRunLoop;
    };

    // Hardware input: enters before every tap. Returns the event as it left the last tap, or nothing when
    // a tap dropped it.
    std::optional<InputEvent> input(const InputEvent& event);
    // The system switches the tap off (a slow handler, secure input) and tells its handler. When the port
    // dies with it, the handler hears of it with the port already invalid.
    void disableBySystem(EventTapRef tap, EventType reason = EventType::tapDisabledByTimeout,
                         bool portDies = false);
    // While refused, enabling a tap does nothing.
    void refuseEnabling(bool refused = true) { refuseEnabling_ = refused; }
    // Taps at the location are refused (every later attempt, until allowed again).
    void refuseTaps(EventTapLocation location, bool refused = true);
    void refuseRunLoopSources(bool refused = true) { refuseSources_ = refused; }

    // The taps whose port is valid, in stream order.
    std::vector<TapInfo> taps() const;
    // Every creation attempt, refused ones too, in order.
    const std::vector<EventTapLocation>& creationAttempts() const { return attempts_; }
    std::size_t sourcesOnMainRunLoop() const { return runningSources_.size(); }
    // What left the last tap, hardware input and posted events alike, in order.
    const std::vector<InputEvent>& delivered() const { return delivered_; }
    // Posted events in order, with the location they were posted at.
    const std::vector<std::pair<EventTapLocation, InputEvent>>& posted() const { return posted_; }
    void clearRecords();

    // Keys posted to processes, down and up, in order.
    struct PostedKey {
        int processIdentifier;
        std::uint16_t keyCode;
        EventFlags flags;
        bool down;
        bool operator==(const PostedKey&) const = default;
    };
    const std::vector<PostedKey>& postedKeys() const { return postedKeys_; }
    void allowPostingEvents(bool allowed = true) { canPostEvents_ = allowed; }
    // Whether the session grants taps of the use at all; every use is available until told otherwise.
    void setAvailableInSession(EventTapUse use, bool available) {
        if (available)
            unavailableUses_.erase(use);
        else
            unavailableUses_.insert(use);
    }
    // Key events for processes cannot be made.
    void refuseKeyEvents(bool refused = true) { refuseKeyEvents_ = refused; }

private:
    struct Tap {
        EventTapLocation location;
        EventTapPlacement placement;
        EventTapOptions options;
        EventMask mask;
        EventTapHandler* handler;
        bool enabled = true;
        bool valid = true;
        std::optional<RunLoopSourceRef> source;
    };

    // Passes the event through the taps from the location on. Returns whether it got through.
    bool dispatch(EventTapLocation from, InputEvent& event);
    void drainPosted();
    bool isRunning(std::uint64_t id) const;

    std::map<std::uint64_t, Tap> taps_;
    // Stream order of the taps per location.
    std::map<EventTapLocation, std::vector<std::uint64_t>> order_;
    std::map<std::uint64_t, std::uint64_t> sourceOwners_;  // source -> tap
    std::set<std::uint64_t> runningSources_;
    std::set<EventTapLocation> refused_;
    bool refuseSources_ = false;
    bool refuseEnabling_ = false;
    std::uint64_t next_ = 1;
    int dispatchDepth_ = 0;
    std::deque<std::pair<EventTapLocation, InputEvent>> waiting_;
    std::vector<EventTapLocation> attempts_;
    std::vector<InputEvent> delivered_;
    std::vector<std::pair<EventTapLocation, InputEvent>> posted_;
    std::vector<PostedKey> postedKeys_;
    bool canPostEvents_ = false;
    std::set<EventTapUse> unavailableUses_;
    bool refuseKeyEvents_ = false;
};

}  // namespace velmo::platform::sim
