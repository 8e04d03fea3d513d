/*
 * Runs the glide of one axis: enqueue adds to the pending distance, and each advance takes a
 * decaying share of it.
 */
#include "tweaks/scroll_enhancements/SmoothScrollAxis.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// Zero counts as positive, so callers rule it out first.
bool opposite(double a, double b) { return (a < 0) != (b < 0); }

}  // namespace

void SmoothScrollAxis::enqueue(double pixels) {
    if (pixels == 0) return;
    if ((pending != 0 && opposite(pending, pixels)) ||
        (previousStep != 0 && opposite(previousStep, pixels))) {
        previousStep = 0;
        remainder = 0;
        pending = 0;
    }
    pending = std::clamp(pending + pixels, -maximumPending, maximumPending);
}

SmoothScrollAxis::Step SmoothScrollAxis::advance(double seconds) {
    const double frames = seconds <= 0 ? 0 : std::min(seconds, longestFrameSeconds) * framesPerSecond;
    const double fraction = 1 - std::pow(1 - response, frames);
    const double step = fraction * pending;
    // From rest with 100 pending, one 60 Hz frame takes a step of 38; 0.23 of it is 8.74, so 8
    // pixels go out and 0.74 is carried over.
    const double output = previousStepWeight * previousStep + stepWeight * step + remainder;
    const double pendingBefore = pending;
    pending -= step;
    previousStep = step;
    const double whole = std::trunc(output);
    remainder = output - whole;
    return Step{static_cast<std::int32_t>(whole), std::abs(response * pendingBefore) <= 1};
}

}  // namespace velmo
