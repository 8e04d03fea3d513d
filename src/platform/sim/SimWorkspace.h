#pragma once

#include "platform/Workspace.h"

#include <mutex>
#include <set>

namespace velmo::platform::sim {

// Answers from what the test set: a list of running applications and a set of installed bundle
// identifiers (empty at first, so nothing runs and nothing is installed).
class SimWorkspace : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override;
    bool isApplicationInstalled(const std::string& bundleIdentifier) const override;

    void setRunningApplications(std::vector<RunningApplication> applications);
    void setInstalledApplications(std::set<std::string> bundleIdentifiers);

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> running_;
    std::set<std::string> installed_;
};

}  // namespace velmo::platform::sim
