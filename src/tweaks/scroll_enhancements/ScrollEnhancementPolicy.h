#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/InputEvent.h"

namespace velmo {

// What the scroll tweaks read from one scroll-wheel event.
struct ScrollWheelInput {
    // Phases or continuous deltas, as trackpads and the Magic Mouse send them.
    bool isTrackpadLike = false;
    // The event carries the program's own marker: it is one of the glide's steps.
    bool isSynthetic = false;
    // The event comes from a mouse-driver process that makes wheel input look like trackpad input.
    bool isFromWheelDriver = false;
    std::int64_t verticalLine = 0;
    std::int64_t horizontalLine = 0;
    std::int64_t verticalPoint = 0;
    std::int64_t horizontalPoint = 0;
    double verticalFixed = 0;
    double horizontalFixed = 0;

    bool operator==(const ScrollWheelInput&) const = default;
};

// What becomes of one scroll-wheel event.
struct ScrollWheelDecision {
    enum class Kind {
        passThrough,  // delivered as it is
        reverse,      // its deltas negated, delivered at once
        smooth        // dropped and replaced by a glide of these pixels
    };
    Kind kind = Kind::passThrough;
    double verticalPixels = 0;
    double horizontalPixels = 0;

    static ScrollWheelDecision passThrough() { return {}; }
    static ScrollWheelDecision reverse() { return {Kind::reverse, 0, 0}; }
    static ScrollWheelDecision smooth(double vertical, double horizontal) {
        return {Kind::smooth, vertical, horizontal};
    }
    bool operator==(const ScrollWheelDecision&) const = default;
};

// The decisions of Smooth Scrolling and Reverse Scroll. Trackpads and the Magic Mouse are left alone
// unless a mouse driver is behind them; a glide of at most about 2.6 pixels is not animated.
struct ScrollEnhancementPolicy {
    static constexpr std::array<std::string_view, 3> wheelDriverBundles = {
        "com.logitech.manager.daemon", "com.logi.cp-dev-mgr", "com.logi.ghub.agent"};
    // Every non-zero point delta glides at least this far, and no single event further than the maximum.
    static constexpr double minimumPointPixels = 10;
    static constexpr double maximumPixels = 320;

    static bool isWheelDriver(std::string_view bundleIdentifier);
    // Phases mean a trackpad; without a scroll count it is a wheel; otherwise continuous deltas mean a
    // trackpad, and so does a horizontal-free event without line deltas.
    static bool isTrackpadLike(const platform::InputEvent& event);
    static ScrollWheelDecision decision(const ScrollWheelInput& input, bool reverseEnabled, bool smooth);
    // The pixels of one axis: the point delta (at least 10, at most 320), else the fixed-point delta, else
    // the line delta, clamped to ±320.
    static double pixelDelta(std::int64_t point, double fixed, std::int64_t line);
};

}  // namespace velmo
