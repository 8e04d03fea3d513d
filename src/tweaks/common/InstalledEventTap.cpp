/*
 * Wraps the calls that create, run and remove a tap with its run-loop source, keeping their order
 * in one place.
 */
#include "tweaks/common/InstalledEventTap.h"

namespace velmo {

std::variant<InstalledEventTap, InstalledEventTap::Failure> InstalledEventTap::create(
    std::shared_ptr<platform::EventTaps> taps, const Request& request, platform::EventTapHandler* handler,
    const AttemptObserver& observer) {
    for (const auto location : request.locations) {
        const auto tap = taps->createTap(location, request.placement, request.options, request.mask, handler);
        if (observer) observer(location, tap.has_value());
        if (!tap) continue;
        const auto source = taps->createRunLoopSource(*tap);
        if (!source) {
            taps->invalidatePort(*tap);
            // A missing source ends the search: if the session tap was made, the annotated session
            // is not tried.
            return Failure::runLoopSourceUnavailable;
        }
        return InstalledEventTap(std::move(taps), *tap, *source, location);
    }
    // An empty location list also ends here, without the observer being called.
    return Failure::tapRefused;
}

void InstalledEventTap::run() {
    taps_->addSourceToMainRunLoop(source_);
    taps_->setTapEnabled(tap_, true);
}

void InstalledEventTap::remove() {
    taps_->setTapEnabled(tap_, false);
    taps_->removeSourceFromMainRunLoop(source_);
    taps_->invalidatePort(tap_);
}

void InstalledEventTap::enable() { taps_->setTapEnabled(tap_, true); }

bool InstalledEventTap::reenable() {
    if (!isPortValid()) return false;
    if (!isEnabled()) enable();
    // Read back from the system, because asking for the tap to be enabled does not guarantee it.
    return isEnabled();
}

}  // namespace velmo
