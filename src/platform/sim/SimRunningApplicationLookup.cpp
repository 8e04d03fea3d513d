/*
 * Looks a process up by scanning the workspace's running applications in order, so the first with
 * a matching identifier wins.
 */
#include "platform/sim/SimRunningApplicationLookup.h"

namespace velmo::platform::sim {

std::optional<RunningApplication> SimRunningApplicationLookup::runningApplication(
    int processIdentifier) const {
    // Counted before the search, so misses count too.
    ++lookups_;
    for (auto& application : workspace_->runningApplications())
        if (application.processIdentifier == processIdentifier) return application;
    return std::nullopt;
}

}  // namespace velmo::platform::sim
