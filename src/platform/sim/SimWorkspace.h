#pragma once

#include <map>
#include <mutex>
#include <set>

#include "platform/Workspace.h"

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
    bool canArrangeWindows() const override { return canArrangeWindows_; }
    void setCanArrangeWindows(bool can) { canArrangeWindows_ = can; }
    // Records the request and answers the number of windows the test gave the process.
    std::size_t closeWindows(int processIdentifier) override;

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
    // The process shows that many windows that closeWindows reaches.
    void setWindowCount(int processIdentifier, std::size_t count);
    // The processes whose windows were asked to close, in order.
    std::vector<int> closeRequests() const;

private:
    bool canArrangeWindows_ = true;
    mutable std::mutex mutex_;
    std::vector<RunningApplication> running_;
    std::set<std::string> installed_;
    std::optional<RunningApplication> frontmost_;
    mutable int frontmostQueries_ = 0;
    std::set<int> hidingFails_;
    std::vector<std::string> openedURLs_;
    std::map<int, std::size_t> windowCounts_;
    std::vector<int> closeRequests_;

    bool setHidden(int processIdentifier, bool hidden);
};

}  // namespace velmo::platform::sim
