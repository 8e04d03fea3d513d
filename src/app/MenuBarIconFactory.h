#pragma once

#include "platform/StatusItems.h"

namespace velmo {

// The status-bar icon: a slider bar with its knob and an "A", with a dot at the upper right while
// Cleaning Mode runs. 18 × 18, origin at the bottom left, y upwards.
struct MenuBarIconFactory {
    static platform::StatusIcon image(bool active);
};

}  // namespace velmo
