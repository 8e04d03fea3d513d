#pragma once

namespace velmo::platform {

// Other running copies of this program in the user's session.
class RunningInstances {
public:
    virtual ~RunningInstances() = default;

    // Whether another process of this program (same executable, another process identifier) runs
    // and has not ended. Read afresh at every call.
    virtual bool isAnotherInstanceRunning() const = 0;
};

}  // namespace velmo::platform
