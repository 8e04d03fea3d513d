#pragma once

#include <memory>

#include "platform/RunningApplicationLookup.h"
#include "platform/sim/SimWorkspace.h"

namespace velmo::platform::sim {

// Finds a process among the running applications that the test gave the simulated workspace.
class SimRunningApplicationLookup : public RunningApplicationLookup {
public:
    explicit SimRunningApplicationLookup(std::shared_ptr<SimWorkspace> workspace)
        : workspace_(std::move(workspace)) {}

    std::optional<RunningApplication> runningApplication(int processIdentifier) const override;
    // How often a process was looked up.
    int lookups() const { return lookups_; }

private:
    std::shared_ptr<SimWorkspace> workspace_;
    mutable int lookups_ = 0;
};

}  // namespace velmo::platform::sim
