#pragma once

#include <functional>

#include "platform/ObserverList.h"

namespace velmo::platform {

enum class SystemEvent {
    willSleep,       // the machine is about to suspend
    didWake,         // the machine has resumed
    screenLocked,    // the user's session was locked
    screenUnlocked,  // the user's session was unlocked
};

// Sleep, wake, lock and unlock of the user's session. Observers run on the main loop.
class SystemEvents {
public:
    using Handler = std::function<void()>;

    virtual ~SystemEvents() = default;
    virtual ObserverToken addObserver(SystemEvent event, Handler handler) = 0;
    virtual void removeObserver(ObserverToken token) = 0;
};

}  // namespace velmo::platform
