#pragma once

#include <functional>

#include "platform/ObserverList.h"
#include "platform/Screens.h"

namespace velmo::platform {

// The mouse pointer of the session: hiding it, watching it move and moving it. Main thread only.
// Where the session offers no control of the pointer, nothing happens and no motion is reported.
class PointerControl {
public:
    using MotionHandler = std::function<void()>;

    virtual ~PointerControl() = default;
    // Hides (shows) the pointer on every screen. Calls are not counted: one show undoes any hides.
    virtual void hidePointer() = 0;
    virtual void showPointer() = 0;
    // Calls the handler on the main loop whenever the pointer moves or is dragged, in any window of
    // any program, this one's included.
    virtual ObserverToken addMotionMonitor(MotionHandler handler) = 0;
    virtual void removeMotionMonitor(ObserverToken token) = 0;
    // Moves the pointer to the point of the screens' plane (see Screens).
    virtual void warpPointer(Point point) = 0;
    // Whether this session lets the program control the pointer at all.
    virtual bool isAvailableInSession() const { return true; }
};

}  // namespace velmo::platform
