/*
 * Sorts a wheel event into pass, reverse or smooth, keeping no state between events. The decision
 * relies on flags already set in its input, and it converts the deltas to pixels only once
 * smoothing is on and there is something to scroll.
 */
#include "tweaks/scroll_enhancements/ScrollEnhancementPolicy.h"

#include <algorithm>
#include <cmath>

#include "tweaks/scroll_enhancements/SmoothScrollAxis.h"

namespace velmo {

bool ScrollEnhancementPolicy::isWheelDriver(std::string_view bundleIdentifier) {
    return std::find(wheelDriverBundles.begin(), wheelDriverBundles.end(), bundleIdentifier) !=
           wheelDriverBundles.end();
}

bool ScrollEnhancementPolicy::isTrackpadLike(const platform::InputEvent& event) {
    if (event.scrollPhase != 0 || event.momentumPhase != 0) return true;
    if (event.scrollCount == 0) return false;
    if (event.lineDeltaAxis1 != 0) return event.isContinuous != 0;
    // The vertical line delta is zero here: a non-continuous event with a horizontal one is still
    // a wheel.
    return event.isContinuous != 0 || event.lineDeltaAxis2 == 0;
}

ScrollWheelDecision ScrollEnhancementPolicy::decision(const ScrollWheelInput& input, bool reverseEnabled,
                                                      bool smooth) {
    if (input.isSynthetic) return ScrollWheelDecision::passThrough();
    const bool anyEnabled = reverseEnabled || smooth;
    if (input.isTrackpadLike) {
        if (!(input.isFromWheelDriver && anyEnabled)) return ScrollWheelDecision::passThrough();
    } else if (!anyEnabled) {
        return ScrollWheelDecision::passThrough();
    }

    // Six zero deltas leave nothing to reverse or glide. At least one tweak is on by now, so
    // without smooth it must be the reversal.
    const bool onlyHorizontalFixed = input.verticalLine == 0 && input.horizontalLine == 0 &&
                                     input.verticalPoint == 0 && input.horizontalPoint == 0 &&
                                     input.verticalFixed == 0;
    if (onlyHorizontalFixed) {
        if (input.horizontalFixed == 0) return ScrollWheelDecision::passThrough();
        if (!smooth) return ScrollWheelDecision::reverse();
    } else if (!smooth) {
        return ScrollWheelDecision::reverse();
    }

    const double vertical = pixelDelta(input.verticalPoint, input.verticalFixed, input.verticalLine);
    const double horizontal = pixelDelta(input.horizontalPoint, input.horizontalFixed, input.horizontalLine);
    // Two pixels give 0.76 and are not animated; three give 1.14 and glide. The sign puts the
    // reversal into the glide itself.
    if (std::max(std::abs(vertical), std::abs(horizontal)) * SmoothScrollAxis::response > 1) {
        const double sign = reverseEnabled ? -1 : 1;
        return ScrollWheelDecision::smooth(vertical * sign, horizontal * sign);
    }
    return reverseEnabled ? ScrollWheelDecision::reverse() : ScrollWheelDecision::passThrough();
}

double ScrollEnhancementPolicy::pixelDelta(std::int64_t point, double fixed, std::int64_t line) {
    if (point != 0) {
        // A point delta of 3 becomes 10 and one of -500 becomes -320.
        const double magnitude = std::min(std::abs(static_cast<double>(point)), maximumPixels);
        return std::copysign(std::max(magnitude, minimumPointPixels), static_cast<double>(point));
    }
    // No minimum applies here, so a lone line delta of 1 stays 1, too small to glide.
    const double delta = fixed != 0 ? fixed : static_cast<double>(line);
    return std::clamp(delta, -maximumPixels, maximumPixels);
}

}  // namespace velmo
