#pragma once

namespace velmo {

// How a screenshot is taken.
enum class ScreenCaptureMode {
    area,        // the user drags a rectangle
    window,      // the user clicks a window
    fullScreen,  // the whole screen, no interaction
};

}  // namespace velmo
