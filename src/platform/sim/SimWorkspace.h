#pragma once

#include "platform/Workspace.h"

#include <mutex>
#include <set>

namespace velmo::platform::sim {

// Answers from what the test set: a list of running applications, a set of installed bundle
// identifiers and the frontmost application (none at first: nothing runs and nothing is installed).
class SimWorkspace : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override;
    bool isApplicationInstalled(const std::string& bundleIdentifier) const override;
    std::optional<RunningApplication> frontmostApplication() const override;

    void setRunningApplications(std::vector<RunningApplication> applications);
    void setInstalledApplications(std::set<std::string> bundleIdentifiers);
    void setFrontmostApplication(std::optional<RunningApplication> application);
    // Brings the application with this bundle identifier to the front.
    void bringToFront(std::string bundleIdentifier);
    int frontmostQueries() const;

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> running_;
    std::set<std::string> installed_;
    std::optional<RunningApplication> frontmost_;
    mutable int frontmostQueries_ = 0;
};

}  // namespace velmo::platform::sim
