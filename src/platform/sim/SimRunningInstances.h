#pragma once

#include "platform/RunningInstances.h"

namespace velmo::platform::sim {

// Another copy of the program runs when the test says so (none at first).
class SimRunningInstances : public RunningInstances {
public:
    bool isAnotherInstanceRunning() const override { return anotherInstance_; }
    void setAnotherInstanceRunning(bool running) { anotherInstance_ = running; }

private:
    bool anotherInstance_ = false;
};

}  // namespace velmo::platform::sim
