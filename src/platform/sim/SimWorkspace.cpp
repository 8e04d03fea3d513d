#include "platform/sim/SimWorkspace.h"

namespace velmo::platform::sim {

std::vector<RunningApplication> SimWorkspace::runningApplications() const {
    std::lock_guard guard(mutex_);
    return running_;
}

bool SimWorkspace::isApplicationInstalled(const std::string& bundleIdentifier) const {
    std::lock_guard guard(mutex_);
    return installed_.count(bundleIdentifier) > 0;
}

void SimWorkspace::setRunningApplications(std::vector<RunningApplication> applications) {
    std::lock_guard guard(mutex_);
    running_ = std::move(applications);
}

void SimWorkspace::setInstalledApplications(std::set<std::string> bundleIdentifiers) {
    std::lock_guard guard(mutex_);
    installed_ = std::move(bundleIdentifiers);
}

}  // namespace velmo::platform::sim
