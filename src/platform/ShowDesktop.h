#pragma once

namespace velmo::platform {

// The desktop's show-desktop gesture: every window out of the way, or back again.
class ShowDesktop {
public:
    virtual ~ShowDesktop() = default;
    // Flips the show-desktop mode from its current state. False when the desktop has no such mode or
    // cannot be reached. Main thread only.
    virtual bool toggle() = 0;
    // Whether this session lets a program ask for the mode at all (false under Wayland, whose
    // compositors offer clients no such request), without asking the desktop anything.
    virtual bool isAvailableInSession() const { return true; }
};

}  // namespace velmo::platform
