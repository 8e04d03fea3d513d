#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace velmo {

// The exit gesture of Cleaning Mode and Cat Mode: Command pressed six times in a row, each press at
// most 1.0 s after the previous one. It sees only the modifier changes of the Command keys; holding
// Command counts once, and other keys pressed in between do not break the series.
struct CommandPressDetector {
    using Timestamp = std::chrono::nanoseconds;

    int requiredPressCount = 6;
    // Kept in whole nanoseconds, as events carry their time, so that a gap of exactly 1.0 s counts.
    Timestamp maximumInterval = std::chrono::seconds(1);
    int pressCount = 0;
    std::optional<Timestamp> lastPressTime;
    bool commandWasDown = false;

    // One modifier change: true when it is the sixth qualifying press, which also starts a new series.
    bool consume(std::int64_t keyCode, bool commandIsDown, Timestamp timestamp);
    void reset();
};

}  // namespace velmo
