#pragma once

#include "platform/StatusItems.h"

namespace velmo {

// The status-bar icon: Velmo's mark, the "V" of the application icon, in one colour as the panel's
// symbolic icons are, with the mark's dot at its lower right while Cleaning Mode runs. 18 × 18,
// origin at the bottom left, y upwards.
struct MenuBarIconFactory {
    static platform::StatusIcon image(bool active);
};

}  // namespace velmo
