#pragma once

#include <cstdint>

namespace velmo {

// The glide of one scroll axis. Queued pixels decay by a fixed share per 60 Hz frame, scaled by the
// real frame time; what a displayed frame posts is blended with the previous frame's step, and the
// fraction of a pixel left over is carried to the next frame.
struct SmoothScrollAxis {
    // The share of the pending distance taken in one 60 Hz frame.
    static constexpr double response = 0.38;
    static constexpr double maximumPending = 960;
    static constexpr double framesPerSecond = 60;
    // A longer gap between frames counts as this long (4 frames), so a stall does not jump.
    static constexpr double longestFrameSeconds = 1.0 / 15;
    static constexpr double previousStepWeight = 0.77;
    static constexpr double stepWeight = 0.23;

    struct Step {
        std::int32_t pixels = 0;
        // Less than about 2.6 pixels were pending before this frame: the glide has ended.
        bool settled = false;
        bool operator==(const Step&) const = default;
    };

    // Pixels still to be scrolled.
    double pending = 0;
    // The raw step taken in the previous frame.
    double previousStep = 0;
    // The fraction of a pixel carried to the next frame.
    double remainder = 0;

    // Adds a wheel step. A step against the glide's direction turns it round at once: what was still
    // pending and the momentum of the previous frame are dropped.
    void enqueue(double pixels);
    // One frame, seconds after the previous one.
    Step advance(double seconds);

    bool operator==(const SmoothScrollAxis&) const = default;
};

}  // namespace velmo
