#pragma once

namespace velmo::platform {

// The session's screen saver.
class ScreenSaver {
public:
    virtual ~ScreenSaver() = default;
    // Asks the screen saver to start, without waiting for it to come up. False when the session offers
    // no screen saver to ask. Main thread only.
    virtual bool start() = 0;
};

}  // namespace velmo::platform
