#pragma once

#include <optional>

#include "platform/Workspace.h"

namespace velmo::platform {

// Finds the running application of one process, as input events name their source by process
// identifier. Cheap enough to be asked inside an event tap's handler. Main thread only.
class RunningApplicationLookup {
public:
    virtual ~RunningApplicationLookup() = default;
    // The application that runs as this process, or nothing when no such process runs.
    virtual std::optional<RunningApplication> runningApplication(int processIdentifier) const = 0;
};

}  // namespace velmo::platform
