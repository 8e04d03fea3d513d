#pragma once

namespace velmo::platform {

// The desktop's show-desktop gesture: every window out of the way, or back again.
class ShowDesktop {
public:
    virtual ~ShowDesktop() = default;
    // Flips the show-desktop mode from its current state. False when the desktop has no such mode or
    // cannot be reached. Main thread only.
    virtual bool toggle() = 0;
};

}  // namespace velmo::platform
