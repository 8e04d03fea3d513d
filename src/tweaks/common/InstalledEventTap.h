#pragma once

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "platform/EventTaps.h"

namespace velmo {

// One event tap with its run-loop source, made together and removed together. Every owner of a tap
// (the tweak services, the scroll coordinator, the input blocker) installs it through this. Main thread
// only.
class InstalledEventTap {
public:
    enum class Failure { tapRefused, runLoopSourceUnavailable };

    struct Request {
        platform::EventMask mask = 0;
        // Tried in this order; the first that accepts the tap is kept.
        std::vector<platform::EventTapLocation> locations;
        platform::EventTapPlacement placement = platform::EventTapPlacement::headInsert;
        platform::EventTapOptions options = platform::EventTapOptions::defaultTap;
    };

    // Hears every creation attempt: the location and whether a tap was made there.
    using AttemptObserver = std::function<void(platform::EventTapLocation, bool created)>;

    // Creates the tap at the first location of the request that accepts it, then its run-loop source.
    // Without a source the new tap's port is invalidated again. The tap does not run yet.
    static std::variant<InstalledEventTap, Failure> create(std::shared_ptr<platform::EventTaps> taps,
                                                           const Request& request,
                                                           platform::EventTapHandler* handler,
                                                           const AttemptObserver& observer = nullptr);

    // Puts the source on the main run loop and enables the tap.
    void run();
    // Disables the tap, takes its source off the main run loop and invalidates its port.
    void remove();
    // Enables the tap again (nothing when its port is no longer valid).
    void enable();
    // Enables the tap if it is disabled and its port is still valid; true when it is enabled then.
    bool reenable();

    bool isPortValid() const { return taps_->isPortValid(tap_); }
    bool isEnabled() const { return taps_->isTapEnabled(tap_); }
    // Valid and enabled.
    bool isWorking() const { return isPortValid() && isEnabled(); }
    platform::EventTapLocation location() const { return location_; }
    platform::EventTapRef tap() const { return tap_; }

private:
    InstalledEventTap(std::shared_ptr<platform::EventTaps> taps, platform::EventTapRef tap,
                      platform::RunLoopSourceRef source, platform::EventTapLocation location)
        : taps_(std::move(taps)), tap_(tap), source_(source), location_(location) {}

    std::shared_ptr<platform::EventTaps> taps_;
    platform::EventTapRef tap_;
    platform::RunLoopSourceRef source_;
    platform::EventTapLocation location_;
};

}  // namespace velmo
