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
    // Sets the running application's isHidden; fails for a process that is not running or whose
    // hiding the test made fail.
    bool hide(int processIdentifier) override;
    bool unhide(int processIdentifier) override;
    // Records the address and answers true.
    bool openURL(const std::string& url) override;

    void setRunningApplications(std::vector<RunningApplication> applications);
    void setInstalledApplications(std::set<std::string> bundleIdentifiers);
    void setFrontmostApplication(std::optional<RunningApplication> application);
    // Brings the application with this bundle identifier to the front.
    void bringToFront(std::string bundleIdentifier);
    int frontmostQueries() const;
    // Hiding and showing this process fails from now on.
    void failHiding(int processIdentifier);
    // The addresses handed to the browser, in order.
    std::vector<std::string> openedURLs() const;

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> running_;
    std::set<std::string> installed_;
    std::optional<RunningApplication> frontmost_;
    mutable int frontmostQueries_ = 0;
    std::set<int> hidingFails_;
    std::vector<std::string> openedURLs_;

    bool setHidden(int processIdentifier, bool hidden);
};

}  // namespace velmo::platform::sim
